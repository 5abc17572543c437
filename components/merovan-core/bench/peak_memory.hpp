// The process's peak resident memory, for the benchmarks that report it per case.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace merovan_core::bench {

// Restarts the count of the peak resident memory from what the process holds now, memory freed
// earlier given back first. Where the system refuses, the peak stays the one since the start.
inline void reset_peak_memory() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The peak resident memory in MiB since the last reset (or, without one, since the start).
inline double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace merovan_core::bench
