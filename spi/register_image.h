// The LMX2820 register image: the (register, value) pairs the initialisation writes, in write
// order. It comes from the first usable clockregistry.csv among the candidate files, or else
// from the copy of data/clockregistry.csv built into the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The register image file's name; the working folder's copy comes first.
constexpr const char* kRegistryFile = "clockregistry.csv";

// Reads up to count lines of a register image file into map (entry i from line i: register
// number, value; a line with one field sets only the register). Returns how many lines it took.
int registryMap(const char* path, int count, int map[][2]);
// registryMap that also tells which entries are usable: supplied[i] is true only for a line
// giving a register 0..122 and a 16-bit value. Every skipped, duplicate or surplus line is
// logged. supplied may be null. Only a regular file is read (a pipe never blocks the caller).
int readRegistryImage(const char* path, int count, int map[][2], bool supplied[]);

struct RegisterImage {
  std::vector<std::pair<int, int>> entries;  // (register, value) in write order
  std::string source;                        // the file used, or "built-in"
};

// The files to look for, in order of precedence: the working folder's clockregistry.csv, then
// the copy installed with the program (../share/prbsgen beside its folder), when there is one.
std::vector<std::string> RegisterImageCandidates();
// The first candidate that holds a whole image (every register 0..122, R112 the board marker);
// for each one that is missing or broken a message says why. Without any, the built-in image,
// with a message.
RegisterImage LoadRegisterImage(const std::vector<std::string>& candidates);
// The image built into the program (data/clockregistry.csv at build time).
RegisterImage BuiltinRegisterImage();
