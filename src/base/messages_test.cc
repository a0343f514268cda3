#include "base/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gaugelens {
namespace {

TEST(MessageFill, PutsThePartsInOrder) {
  struct Case {
    std::string_view pattern;
    std::initializer_list<std::string_view> parts;
    std::string_view expected;
  };
  const Case cases[] = {
      {message::LINE_FAULT, {"3", message::INVALID_METRIC_NAME}, "line 3: invalid metric name"},
      {message::UNKNOWN_ARGUMENT, {"--x"}, "unknown argument: --x; see --help"},
      {message::OS_ERROR,
       {"No such file or directory", "2"},
       "No such file or directory (os error 2)"},
      {message::FILE_TWICE, {}, "--file may only be supplied once"},
      {"{} and {}", {"{}"}, "{} and {}"},  // a part is never searched again
  };
  for (const Case& c : cases)
    EXPECT_EQ(message::fill(c.pattern, c.parts), c.expected);
}

// Each text is written once; OUT_OF_MEMORY alone stands both whole and
// inside the read failure.
TEST(Messages, EachTextOnce) {
  std::set<std::string_view> distinct(message::WHOLE.begin(), message::WHOLE.end());
  EXPECT_EQ(distinct.size(), message::WHOLE.size());
  distinct.insert(message::PARTS.begin(), message::PARTS.end());
  EXPECT_EQ(distinct.size(), message::WHOLE.size() + message::PARTS.size() - 1);
}

std::string read_source_file(const std::string& path) {
  std::ifstream file(std::string(GAUGELENS_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The lines of `text` from the line `first` up to the first line after it
/// that starts with `next`.
std::vector<std::string> section(const std::string& text, const std::string& first,
                                 const std::string& next) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.starts_with(next)) break;
    if (line == first) inside = true;
    if (inside) lines.push_back(line);
  }
  EXPECT_FALSE(lines.empty()) << "no section " << first;
  return lines;
}

std::vector<std::string> backquoted(const std::string& text) {
  std::vector<std::string> spans;
  static const std::regex span("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator();
       ++it)
    spans.push_back((*it)[1]);
  return spans;
}

/// The messages the README's tables list, placeholders (ARG, N, FAULT,
/// REASON (os error N)) written as {}. In the row of "line N: FAULT" the
/// faults follow in the second column.
std::vector<std::string> readme_messages() {
  static const std::regex placeholder(R"(REASON \(os error N\)|\b(ARG|N|FAULT)\b)");
  std::vector<std::string> messages;
  for (const std::string& line :
       section(read_source_file("README.md"), "### Exit status and messages", "#")) {
    if (!line.starts_with("| `")) continue;
    const std::size_t split = line.find(" | ", 2);
    const std::string first = line.substr(0, split);
    std::vector<std::string> spans = backquoted(first);
    if (first.find("FAULT") != std::string::npos) {
      const std::vector<std::string> faults = backquoted(line.substr(split));
      spans.insert(spans.end(), faults.begin(), faults.end());
    }
    for (const std::string& span : spans)
      messages.push_back(std::regex_replace(span, placeholder, "{}"));
  }
  return messages;
}

/// The text of a roff argument list: quoted or bare words, the escapes the
/// page uses turned back into characters.
std::vector<std::string> roff_arguments(const std::string& line) {
  static const std::regex argument(R"re("([^"]*)"|(\S+))re");
  std::vector<std::string> arguments;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), argument);
       it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    for (const auto& [escape, plain] :
         {std::pair{R"(\-)", "-"}, {R"(\%)", ""}, {R"(\(dq)", "\""}}) {
      for (std::size_t at; (at = text.find(escape)) != std::string::npos;)
        text.replace(at, std::string_view(escape).size(), plain);
    }
    arguments.push_back(text);
  }
  return arguments;
}

/// The messages the manual page's DIAGNOSTICS entries show, their italic
/// placeholders written as {}.
std::vector<std::string> man_page_messages() {
  const std::vector<std::string> lines =
      section(read_source_file("doc/gaugelens.1"), ".SH DIAGNOSTICS", ".SH");
  std::vector<std::string> messages;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] != ".TP") continue;
    const std::string& line = lines[i];
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(0, space);
    const std::vector<std::string> arguments = roff_arguments(line.substr(space + 1));
    std::string text;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      if (macro == ".B") {
        text += (k == 0 ? "" : " ") + arguments[k];
      } else if (macro == ".BI") {
        text += k % 2 == 0 ? arguments[k] : "{}";
      } else if (macro == ".I") {
        text = "{}";
      } else {
        ADD_FAILURE() << "unexpected entry: " << line;
      }
    }
    messages.push_back(text);
  }
  return messages;
}

/// Checks that `documented` and the catalogue list the same messages: each
/// whole message as it is, each part as it is or in the `{}` of a whole one
/// (as "cannot read UTF-8 input: out of memory"), and nothing else but a lone
/// placeholder (an operating-system error).
void expect_catalogue(const std::vector<std::string>& documented, const char* document) {
  SCOPED_TRACE(document);
  const auto is_one_of = [](std::string_view text, const auto& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  std::set<std::string_view> whole;
  std::set<std::string_view> parts;
  for (const std::string& text : documented) {
    if (text == "{}") continue;
    bool known = false;
    for (const std::string_view pattern : message::WHOLE) {
      if (text == pattern) {
        known = true;
        whole.insert(pattern);
      }
      for (std::size_t at = pattern.find("{}"); at != std::string_view::npos;
           at = pattern.find("{}", at + 2)) {
        for (const std::string_view part : message::PARTS) {
          std::string composite(pattern);
          composite.replace(at, 2, part);
          if (text != composite) continue;
          known = true;
          parts.insert(part);
        }
      }
    }
    if (is_one_of(text, message::PARTS)) {
      known = true;
      parts.insert(*std::find(message::PARTS.begin(), message::PARTS.end(), text));
    }
    EXPECT_TRUE(known) << "documented, but no message of the program: \"" << text << '"';
  }
  for (const std::string_view text : message::WHOLE)
    EXPECT_TRUE(whole.contains(text)) << "not documented as a message: \"" << text << '"';
  for (const std::string_view text : message::PARTS)
    EXPECT_TRUE(parts.contains(text)) << "not documented: \"" << text << '"';
}

TEST(Messages, ReadmeListsExactlyTheCatalogue) {
  expect_catalogue(readme_messages(), "README.md");
}

TEST(Messages, ManPageListsExactlyTheCatalogue) {
  expect_catalogue(man_page_messages(), "doc/gaugelens.1");
}

}  // namespace
}  // namespace gaugelens
