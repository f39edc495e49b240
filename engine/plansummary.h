#pragma once
#include <cstdint>

namespace hv {

// What a plan found, for the warning's preview line and the dry run.
struct TPlanSummary {
  int64_t Files = 0;          // files in the tree, as the report counts them
  int64_t Copies = 0;         // files that the plan makes further names of an earlier file
  int64_t AlreadyShared = 0;  // names that already share their file with their first
  int64_t BytesFreed = 0;     // bytes the planned links free (each physical file once)
};

}  // namespace hv
