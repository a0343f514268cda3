#include "text/debug_escape.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/escaper_check_test.h"

namespace gaugelens {
namespace {

using namespace std::string_view_literals;

// Writes the UTF-8 bytes of cp to out (room for 4) and returns their number.
std::size_t encode_utf8(char32_t cp, char* out) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  const auto cont = [&](int shift) { return byte(0x80 | ((cp >> shift) & 0x3F)); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | (cp >> 6));
    out[1] = cont(0);
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | (cp >> 12));
    out[1] = cont(6);
    out[2] = cont(0);
    return 3;
  }
  out[0] = byte(0xF0 | (cp >> 18));
  out[1] = cont(12);
  out[2] = cont(6);
  out[3] = cont(0);
  return 4;
}

// Writes the \u{...} form of cp to out (room for 10) and returns its length.
std::size_t encode_escape(char32_t cp, char* out) {
  out[0] = '\\';
  out[1] = 'u';
  out[2] = '{';
  char* end = std::to_chars(out + 3, out + 9, static_cast<unsigned>(cp), 16).ptr;
  *end++ = '}';
  return static_cast<std::size_t>(end - out);
}

std::string utf8(char32_t cp) {
  char bytes[4];
  return std::string(bytes, encode_utf8(cp, bytes));
}

std::string unicode_escape(char32_t cp) {
  char text[10];
  return std::string(text, encode_escape(cp, text));
}

struct EscapeCase {
  const char* what;
  std::string_view input;
  std::string_view expected;
};

TEST(DebugEscape, AppliesEachRule) {
  const EscapeCase cases[] = {
      {"empty", "", ""},
      {"plain ASCII", "kv_cache_usage_perc 0.25 ~!@#$%^&*()",
       "kv_cache_usage_perc 0.25 ~!@#$%^&*()"},
      {"label set", R"({model="m"})", R"({model=\"m\"})"},
      {"NUL", "a\0b"sv, R"(a\0b)"},
      {"tab", "a\tb", R"(a\tb)"},
      {"carriage return", "a\rb", R"(a\rb)"},
      {"line feed", "a\nb", R"(a\nb)"},
      {"backslash", R"(a\b)", R"(a\\b)"},
      {"both quotes", R"("')", R"(\"\')"},
      {"other C0 controls", "\x01\x0b\x0c\x1b\x1f", R"(\u{1}\u{b}\u{c}\u{1b}\u{1f})"},
      {"DEL", "\x7f", R"(\u{7f})"},
      {"next line U+0085", "\u0085", R"(\u{85})"},
      {"no-break space", "a\u00a0b", R"(a\u{a0}b)"},
      {"soft hyphen", "\u00ad", R"(\u{ad})"},
      {"zero width space", "x\u200by", R"(x\u{200b}y)"},
      {"byte order mark", "\ufeff", R"(\u{feff})"},
      {"bidi override", "a\u202eb", R"(a\u{202e}b)"},
      {"line and paragraph separators", "\u2028\u2029", R"(\u{2028}\u{2029})"},
      {"ideographic space", "\u3000", R"(\u{3000})"},
      {"Hangul filler (default ignorable letter)", "\u3164", R"(\u{3164})"},
      {"variation selector first", "\ufe0f", R"(\u{fe0f})"},
      {"variation selector after a symbol", "\u2764\ufe0f", "\u2764\\u{fe0f}"},
      {"supplementary variation selector", "\U000E0100", R"(\u{e0100})"},
      {"private use", "\ue000", R"(\u{e000})"},
      {"unassigned", "\u0378", R"(\u{378})"},
      {"copied letters and emoji", "\u00e9 \u4e2d \U0001F600 Gr\u00fc\u00dfe",
       "\u00e9 \u4e2d \U0001F600 Gr\u00fc\u00dfe"},
      {"combining mark first", "\u0301", R"(\u{301})"},
      {"combining mark after a letter", "e\u0301", "e\u0301"},
      {"only the first mark of a run", "\u0301\u0301", "\\u{301}\u0301"},
      {"mark after an escaped first character", "\t\u0301", "\\t\u0301"},
      {"escapes between copied runs", "\u00e9\n\u4e2d\"x", "\u00e9\\n\u4e2d\\\"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(debug_escape(c.input), c.expected);
  }
}

TEST(DebugEscape, AppendKeepsWhatIsAlreadyInTheBuffer) {
  std::string out = "labels=";
  append_debug_escape(out, "\u0301a\tb");
  append_debug_escape(out, "\u0301");
  EXPECT_EQ(out, R"(labels=\u{301}a\tb\u{301})");
}

// Plain bytes are copied a block at a time; every ASCII byte at every place
// of texts up to a few words long, and texts longer than the piece escaped
// per resize with characters of every width across the pieces' ends, must
// come out as the byte-by-byte rules say.
TEST(DebugEscape, SameWhereverAnEscapeFalls) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 0x80; ++byte) {
        std::string text(length, 'k');
        text[at] = static_cast<char>(byte);
        const std::string expected = std::string(at, 'k') + debug_escape(text.substr(at, 1)) +
                                     std::string(length - at - 1, 'k');
        ASSERT_EQ(debug_escape(text), expected) << "byte " << byte << " at " << at;
      }
    }
  }
  const std::string characters[] = {"a",      "\"",         "\u00e9", "\u00a0",
                                    "\u4e2d", "\U0001F600", "\x01",   "\u200b"};
  std::string text;
  std::string expected;
  for (std::size_t i = 0; text.size() < 20000; i = i * 7 + 3) {
    const std::string& c = characters[i % std::size(characters)];
    text += c;
    expected += debug_escape(c);
  }
  EXPECT_EQ(debug_escape(text), expected);

  // A report is escaped into straight, a block at a time: the same bytes,
  // after what it already holds, for short texts with an escape at every
  // place and for the long one.
  OutputText report;
  std::string wanted;
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; at += 3) {
      std::string short_text(length, 'k');
      short_text[at] = '"';
      report.push_back('|');
      append_debug_escape(report, short_text);
      wanted += '|' + debug_escape(short_text);
    }
  }
  append_debug_escape(report, text);
  wanted += expected;
  EXPECT_TRUE(report.view() == wanted);
}

// Texts of every length around the 16-byte blocks and the 64 bytes compared
// at once, escapes packed close (as in label sets, a quotation mark every
// few bytes) or apart, characters of several bytes across block ends: each
// comes out as its characters escaped one by one. A text shorter than a
// block is escaped a byte at a time, so the characters alone are the
// reference. Each text is held in an allocation of its exact size, so that
// a read past its end is caught by the sanitizer build.
TEST(DebugEscape, SameAsCharacterByCharacterWhereEscapesCrowd) {
  const std::string characters[] = {"k",      "=",      "{",
                                    "\"",     "\\",     "'",
                                    "\t",     "\n",     std::string(1, '\0'),
                                    "\x01",   "\x7f",   "\u00e9",
                                    "\u00a0", "\u4e2d", "\U0001F600",
                                    "\u0301", "\ufe0f"};
  const auto by_character = [](const std::vector<std::string_view>& chosen) {
    std::string expected;
    for (const std::string_view c : chosen) {
      const std::string behind_a_letter = std::string("k").append(c);
      expected += expected.empty() ? debug_escape(c) : debug_escape(behind_a_letter).substr(1);
    }
    return expected;
  };
  test::expect_crowded_texts_escaped(
      17, characters, by_character, debug_escape,
      [](OutputText& out, std::string_view text) { append_debug_escape(out, text); });
}

// A table row is escaped before the run has judged its input, so a label
// text may end inside a sequence or hold stray bytes: whatever comes out,
// it is read from the text alone. The same bytes held in an allocation of
// their exact size (where the sanitizer build catches a read past it) and
// followed by continuation bytes (which a read past the end would take in)
// give the same output.
TEST(DebugEscape, BytesThatAreNotUtf8AreReadInsideTheirText) {
  const std::string ill_formed[] = {"\xC3", "\xE2\x80", "\xF0\x9F\x98", "\xF4",
                                    "\xFF", "\x80",     "\xC3\"",       "\xF0\t\n"};
  for (const std::string& bytes : ill_formed) {
    for (const std::size_t before : {0u, 1u, 13u, 15u, 16u, 17u, 47u, 62u, 63u, 64u, 65u}) {
      const std::string text = std::string(before, 'k') + bytes;
      const test::ExactText held(text);
      const std::string followed = text + std::string(16, '\xBF');
      const std::string escaped = debug_escape(held.view());
      EXPECT_EQ(escaped, debug_escape(std::string_view(followed).substr(0, text.size())))
          << testing::PrintToString(text);
      EXPECT_EQ(escaped.substr(0, before), std::string(before, 'k'));
    }
  }
}

enum class Kind {
  printable,        // copied wherever it stands
  grapheme_extend,  // escaped as the first character, copied after another one
  non_printable,    // escaped wherever it stands
};

struct CodePointCase {
  char32_t cp;
  Kind kind;
};

// Spot values across many blocks, pinned to Unicode 17.0; the comments name
// the version in which each one took its present class where that is recent.
// A table generated from Unicode 16.0 or older fails several of them.
TEST(DebugEscape, ClassifiesCodePointsByUnicode17) {
  const CodePointCase cases[] = {
      // Long-standing letters, symbols and emoji of many scripts.
      {0x00E9, Kind::printable},
      {0x0410, Kind::printable},
      {0x05D0, Kind::printable},
      {0x0627, Kind::printable},
      {0x0905, Kind::printable},
      {0x0E01, Kind::printable},
      {0x1100, Kind::printable},
      {0x2014, Kind::printable},
      {0x3042, Kind::printable},
      {0x4E2D, Kind::printable},
      {0xAC00, Kind::printable},
      {0xFFFD, Kind::printable},
      {0x1D11E, Kind::printable},
      {0x1F1E6, Kind::printable},
      {0x1F3FB, Kind::printable},  // emoji modifier: a symbol, not Grapheme_Extend
      {0x1F600, Kind::printable},
      {0x20000, Kind::printable},
      // Long-standing combining marks.
      {0x0301, Kind::grapheme_extend},
      {0x0483, Kind::grapheme_extend},
      {0x05B0, Kind::grapheme_extend},
      {0x093C, Kind::grapheme_extend},
      {0xFE20, Kind::grapheme_extend},
      // White_Space other than U+0020, controls and format characters.
      {0x0085, Kind::non_printable},
      {0x1680, Kind::non_printable},
      {0x2000, Kind::non_printable},
      {0x200A, Kind::non_printable},
      {0x202F, Kind::non_printable},
      {0x205F, Kind::non_printable},
      {0x0600, Kind::non_printable},
      {0x061C, Kind::non_printable},
      {0x06DD, Kind::non_printable},
      {0x070F, Kind::non_printable},
      {0x180E, Kind::non_printable},
      {0x200C, Kind::non_printable},  // Grapheme_Extend too, but ignorable wins
      {0x200D, Kind::non_printable},
      {0x200E, Kind::non_printable},
      {0x2066, Kind::non_printable},
      {0xFFF9, Kind::non_printable},
      {0x110BD, Kind::non_printable},
      {0x1D173, Kind::non_printable},
      {0xE0001, Kind::non_printable},
      {0xE0020, Kind::non_printable},
      // Default_Ignorable_Code_Point letters and marks.
      {0x034F, Kind::non_printable},
      {0x115F, Kind::non_printable},
      {0x1160, Kind::non_printable},
      {0x17B4, Kind::non_printable},
      {0x180B, Kind::non_printable},
      {0xFFA0, Kind::non_printable},
      {0xE01EF, Kind::non_printable},
      // Private use, both ends of each area.
      {0xE000, Kind::non_printable},
      {0xF8FF, Kind::non_printable},
      {0xF0000, Kind::non_printable},
      {0xFFFFD, Kind::non_printable},
      {0x100000, Kind::non_printable},
      {0x10FFFD, Kind::non_printable},
      // Noncharacters.
      {0xFDD0, Kind::non_printable},
      {0xFFFE, Kind::non_printable},
      {0xFFFF, Kind::non_printable},
      {0x1FFFE, Kind::non_printable},
      {0x10FFFE, Kind::non_printable},
      {0x10FFFF, Kind::non_printable},
      // Still unassigned in 17.0.
      {0x0378, Kind::non_printable},
      {0x0C5E, Kind::non_printable},
      {0x1ADE, Kind::non_printable},
      {0x2065, Kind::non_printable},
      {0x2FE0, Kind::non_printable},
      {0xD7FF, Kind::non_printable},
      {0x1E6F6, Kind::non_printable},
      {0x3347A, Kind::non_printable},
      {0x50000, Kind::non_printable},
      {0xE0080, Kind::non_printable},
      {0xE01F0, Kind::non_printable},
      // Assigned in 16.0.
      {0x1C89, Kind::printable},   // CYRILLIC CAPITAL LETTER TJE
      {0x2427, Kind::printable},   // a control picture
      {0x31E4, Kind::printable},   // CJK STROKE HXG
      {0xA7CB, Kind::printable},   // LATIN CAPITAL LETTER RAMS HORN
      {0x105C0, Kind::printable},  // Todhri
      {0x10D40, Kind::printable},  // Garay
      {0x11380, Kind::printable},  // Tulu-Tigalari
      {0x13460, Kind::printable},  // Egyptian hieroglyphs, extension A
      {0x16100, Kind::printable},  // Gurung Khema
      {0x16D40, Kind::printable},  // Kirat Rai
      {0x1CC00, Kind::printable},  // legacy computing supplement
      {0x1E5D0, Kind::printable},  // Ol Onal
      {0x1E5FF, Kind::printable},
      {0x1FA89, Kind::printable},  // HARP
      {0x113B8, Kind::grapheme_extend},
      {0x1E5EE, Kind::grapheme_extend},
      // Spacing marks that became Grapheme_Extend in 16.0.
      {0x0CC0, Kind::grapheme_extend},
      {0x1D166, Kind::grapheme_extend},
      // No longer Grapheme_Extend since its change to a spacing mark in 16.0.
      {0x1171E, Kind::printable},
      // Assigned in 17.0.
      {0x088F, Kind::printable},
      {0x0C5C, Kind::printable},  // TELUGU ARCHAIC SHRII
      {0x20C1, Kind::printable},  // SAUDI RIYAL SIGN
      {0xA7CE, Kind::printable},
      {0x10940, Kind::printable},  // Sidetic
      {0x11DB0, Kind::printable},  // Tolong Siki
      {0x16EA0, Kind::printable},  // Beria Erfe
      {0x16FF2, Kind::printable},
      {0x1E6C0, Kind::printable},  // Tai Yo
      {0x1E6FF, Kind::printable},
      {0x1F6D8, Kind::printable},
      {0x1F8D0, Kind::printable},
      {0x1FAEA, Kind::printable},
      {0x2B73A, Kind::printable},
      {0x2CEA2, Kind::printable},
      {0x323B0, Kind::printable},       // CJK extension J, first
      {0x33479, Kind::printable},       // CJK extension J, last
      {0x1ACF, Kind::grapheme_extend},  // COMBINING DOUBLE CARON
      {0x1ADD, Kind::grapheme_extend},
      {0x10EFA, Kind::grapheme_extend},
      {0x11B60, Kind::grapheme_extend},
      {0x1E6E3, Kind::grapheme_extend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unicode_escape(c.cp));
    const std::string raw = utf8(c.cp);
    const std::string escaped = unicode_escape(c.cp);
    EXPECT_EQ(debug_escape(raw), c.kind == Kind::printable ? raw : escaped);
    EXPECT_EQ(debug_escape("e" + raw), "e" + (c.kind == Kind::non_printable ? escaped : raw));
  }
}

// Every scalar value above ASCII comes out either as its own bytes or in the
// \u{...} form, and the number in each class is that of Unicode 17.0: the
// totals catch a range lost or cut short anywhere in the tables, which spot
// values cannot. One long text keeps this quick even in a debug build.
TEST(DebugEscape, ClassifiesAllScalarValuesAboveAscii) {
  std::string text;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text += 'e';
    text += utf8(cp);
  }
  const std::string out = debug_escape(text);

  std::size_t non_printable = 0;
  std::size_t escaped_only_first = 0;
  const std::string_view rest_of_out = out;
  std::size_t pos = 0;
  char raw[4];
  char escaped[10];
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string_view raw_text(raw, encode_utf8(cp, raw));
    const std::string_view escaped_text(escaped, encode_escape(cp, escaped));
    if (rest_of_out.substr(pos, 1) != "e") FAIL() << "lost track before " << escaped_text;
    ++pos;
    if (rest_of_out.substr(pos, raw_text.size()) == raw_text) {
      pos += raw_text.size();
      const std::string alone = debug_escape(raw_text);
      if (alone == raw_text) continue;
      if (alone != escaped_text) FAIL() << escaped_text << " alone gave " << alone;
      ++escaped_only_first;
    } else {
      if (rest_of_out.substr(pos, escaped_text.size()) != escaped_text) {
        FAIL() << escaped_text << " not escaped";
      }
      pos += escaped_text.size();
      ++non_printable;
    }
  }
  EXPECT_EQ(pos, out.size());
  // Cc, Cf, Co, Cn, Default_Ignorable_Code_Point and White_Space, above U+007F.
  EXPECT_EQ(non_printable, 952'685u);
  // Grapheme_Extend characters that are not also in the set above.
  EXPECT_EQ(escaped_only_first, 1'872u);
}

}  // namespace
}  // namespace gaugelens
