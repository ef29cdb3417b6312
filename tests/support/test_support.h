// Shared fixtures of the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "driver/data_base.h"
#include "base/platform/host.h"
#include "driver/switches.h"
#include "language/expand.h"
#include "language/variables.h"

// An editable argument vector led by "make"; it must outlive the lists that
// point into it.
struct arg_vector {
  std::vector<std::string> text;
  std::vector<char*> pointers;
  explicit arg_vector(std::initializer_list<const char*> args) {
    text.emplace_back("make");
    for (const char* a : args) text.emplace_back(a);
    for (std::string& s : text) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return int(text.size()); }
  char** argv() { return pointers.data(); }
  // The arguments after the first, in their current order.
  std::string order() const {
    std::string out;
    for (size_t i = 1; i + 1 < pointers.size(); ++i)
      out += (i > 1 ? " " : "") + std::string(pointers[i]);
    return out;
  }
};

// A fresh data base for each test.
class language_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_base(); }
  void TearDown() override { reset_data_base(); }
};

// A fresh data base and no SHELL in the process environment, which children
// get unchanged: a test sets it when it wants one. The run's own is put back.
class no_shell_environment_test : public language_test {
 protected:
  void SetUp() override {
    language_test::SetUp();
    if (const char* shell = platform::get_env("SHELL")) saved_shell_ = shell;
    platform::unset_env("SHELL");
  }
  void TearDown() override {
    language_test::TearDown();
    if (saved_shell_)
      platform::set_env("SHELL", saved_shell_->c_str());
    else
      platform::unset_env("SHELL");
  }

 private:
  std::optional<std::string> saved_shell_;
};
