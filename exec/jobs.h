// Job control: runs the command lines of a file one at a time and collects
// their status.
#pragma once

// Children started and not yet collected.
extern unsigned child_count;

// Collects finished children; `block` waits for one, `err` reports failures.
void reap_children(bool block, bool err);
