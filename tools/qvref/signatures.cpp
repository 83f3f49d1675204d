/*
 * Turns the text table of signatures into a map keyed by function name and answers questions about
 * it. ReadSignatures trims each line and hands it to ReadLine, then checks the aliases in a second
 * pass once every name is known. Problems are collected as messages in the table instead of ending
 * the read, so one run shows them all. Resolve and CountMismatch work on the finished table.
 */
#include "qvref/signatures.h"

#include <cctype>
#include <sstream>

namespace qvref {

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool IsName(const std::string& s) {
  // The casts matter: the cctype functions are undefined for negative char values, which bytes
  // outside ASCII can have.
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// "name(a, b) -> result" or "name = other" into `s`; the name, or "" when the line is malformed.
std::string ReadLine(const std::string& line, Signature& s) {
  const size_t open = line.find('(');
  const size_t equals = line.find('=');
  // An "=" makes an alias only when it comes before any "(", so a result text may contain one, as
  // in `f(a) -> 1 = yes`.
  if (equals != std::string::npos && (open == std::string::npos || equals < open)) {
    const std::string name = Trim(line.substr(0, equals));
    s.sameAs = Trim(line.substr(equals + 1));
    return IsName(name) && IsName(s.sameAs) ? name : "";
  }
  const size_t close = line.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "";
  const std::string name = Trim(line.substr(0, open));
  std::istringstream args(line.substr(open + 1, close - open - 1));
  // An empty list yields no pieces, so `name()` has no arguments, while an empty piece between two
  // commas fails IsName.
  for (std::string a; std::getline(args, a, ',');) {
    a = Trim(a);
    if (s.anyNumber) return "";  // "..." must come last
    if (a == "...") s.anyNumber = true;
    else if (IsName(a)) s.arguments.push_back(a);
    else return "";
  }
  const std::string rest = Trim(line.substr(close + 1));
  if (rest.rfind("->", 0) == 0) s.result = Trim(rest.substr(2));
  else if (!rest.empty()) return "";
  if (s.anyNumber && s.arguments.empty()) return "";
  return IsName(name) ? name : "";
}

}  // namespace

SignatureTable ReadSignatures(const std::string& text) {
  SignatureTable table;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    line = Trim(line);
    // Skipped lines still advance n, so messages give the line's position in the file.
    if (line.empty() || line[0] == '#') continue;
    Signature s;
    s.line = n;
    const std::string name = ReadLine(line, s);
    if (name.empty()) table.faults.push_back("line " + std::to_string(n) + ": not name(arguments) -> result: " + line);
    else if (!table.byName.emplace(name, s).second)
      table.faults.push_back("line " + std::to_string(n) + ": " + name + " is given twice");
  }
  // Waits until all lines are in, because an alias may stand above its target.
  for (const auto& [name, s] : table.byName)
    if (!s.sameAs.empty()) {
      auto it = table.byName.find(s.sameAs);
      if (it == table.byName.end() || !it->second.sameAs.empty())
        table.faults.push_back("line " + std::to_string(s.line) + ": " + name + " is the same as " + s.sameAs +
                               ", which has no line of its own");
    }
  return table;
}

const Signature* Resolve(const SignatureTable& table, const std::string& name) {
  auto it = table.byName.find(name);
  if (it == table.byName.end()) return nullptr;
  if (it->second.sameAs.empty()) return &it->second;
  // Follows one step only, so two aliases naming each other give null rather than a loop.
  auto target = table.byName.find(it->second.sameAs);
  return target == table.byName.end() || !target->second.sameAs.empty() ? nullptr : &target->second;
}

std::string CountMismatch(const Signature& s, int count) {
  const int named = static_cast<int>(s.arguments.size());
  if (count < 0 && !s.anyNumber) return "takes any number of arguments, the table names " + std::to_string(named);
  if (count >= 0 && s.anyNumber) return "takes " + std::to_string(count) + ", the table says any number";
  // A count of 3 against two names gives "takes 3 arguments, the table names 2".
  if (count >= 0 && named != count)
    return "takes " + std::to_string(count) + " arguments, the table names " + std::to_string(named);
  return "";
}

}  // namespace qvref
