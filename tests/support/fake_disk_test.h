// A test fixture that works on an in-memory disk: the current directory is
// /work, and the data base starts and ends empty.
#pragma once

#include <gtest/gtest.h>

#include "driver/data_base.h"
#include "tests/support/fake_host.h"

class fake_disk_test : public ::testing::Test {
 protected:
  void SetUp() override { use_fresh_disk(); }
  void TearDown() override {
    reset_data_base();
    set_host(nullptr);
  }
  // Forgets every file of the disk and the data base.
  void use_fresh_disk() {
    disk = fake_host();
    disk.add_directory("/work");
    disk.change_directory("/work");
    set_host(&disk);
    reset_data_base();
  }

  fake_host disk;
};
