// tests/support/key_table.txt read into cases, for the tests of the key
// translations that run without a display (see that file for its format).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "key_table_text.h"

namespace test_support {

struct KeyCase {
  std::string xdotool;
  std::string code;  // DOM KeyboardEvent.code
  std::string key;   // DOM KeyboardEvent.key
  unsigned vk = 0;   // Win32 virtual key
  bool extended = false;
  int want = -1;  // the key-set code, -1 for a dropped key
  int line = 0;
};

inline std::string KeyField(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// Every case of the table; a line it cannot read fails the calling test.
inline std::vector<KeyCase> ReadKeyTable() {
  const std::string path = "tests/support/key_table.txt";
  std::vector<KeyCase> cases;
  std::istringstream in(kKeyTableText);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const std::string trimmed = KeyField(text);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const std::size_t bar = text.find('|', from);
      fields.push_back(KeyField(std::string_view(text).substr(from, bar - from)));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (fields.size() != 5) {
      ADD_FAILURE() << path << ":" << line << ": " << fields.size() << " fields, expected 5";
      continue;
    }
    KeyCase c;
    c.xdotool = fields[0];
    c.code = fields[1];
    c.key = fields[2];
    char* end = nullptr;
    c.vk = static_cast<unsigned>(std::strtoul(fields[3].c_str(), &end, 16));
    const std::string rest = KeyField(end);
    c.extended = rest == "ext";
    c.want = fields[4] == "-" ? -1 : std::atoi(fields[4].c_str());
    c.line = line;
    if (end == fields[3].c_str() || !(rest.empty() || c.extended) ||
        (fields[4] != "-" && c.want <= 0)) {
      ADD_FAILURE() << path << ":" << line << ": cannot read \"" << text << "\"";
      continue;
    }
    cases.push_back(c);
  }
  EXPECT_GE(cases.size(), 20U) << path;
  return cases;
}

}  // namespace test_support
