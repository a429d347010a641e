// Where the tests find the shipped data: the source folder, compiled in by CMake
// (prbs_discover_tests), so a build folder anywhere works and nothing depends on the
// current folder or the environment.
#pragma once

#include <filesystem>

#ifndef PRBS_SOURCE_DIR
#error "PRBS_SOURCE_DIR must name the source folder (set by CMake for every test program)"
#endif

namespace testsupport {

inline std::filesystem::path SourceDir() {
  return PRBS_SOURCE_DIR;
}
// The shipped LMX2820 register image, data/clockregistry.csv.
inline std::filesystem::path ShippedRegistryImage() {
  return SourceDir() / "data" / "clockregistry.csv";
}

}  // namespace testsupport
