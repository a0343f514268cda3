#pragma once

// The one pass over a snapshot's bytes: for every block of 64 bytes, the
// line feeds are counted, the bytes checked as UTF-8 (where the block holds
// a byte outside ASCII or follows one that does, and every block of a
// stretch where many do), and the fingerprints that mark a line that may be
// selected found, all while the block is in the cache.

#include <cstdint>
#include <string_view>

#include "scan/byte_pairs.h"

namespace gaugelens::scan {

/// The pairs a scan looks for: a line can hold a selected name only where
/// one of them occurs. Eight, the bits of a byte: a set of up to four is
/// compared pair by pair, a larger one looked up in tables at about the
/// price of four (scan/generic/block.h), so that up to eight filters with
/// no pair in common still spare the lines that hold none of them. Seven
/// such filters (kv_block, gpu_mem, fds, python, http, draft, running) on
/// the 16 MiB standard snapshot, in instructions of the whole run
/// (callgrind, AVX2 kernel): 127.7 M with four pairs and 127.2 M with six,
/// which visit every line; 38.6 M with eight; 62.8 M with sixteen compared
/// one by one. The default filters take two pairs: 27.24 M, against 27.26 M
/// with four. A set of filters that needs more is better served by visiting
/// every line.
using Fingerprints = BytePairs<8>;

/// Looks at one line that may be selected. `line` is its first byte,
/// `candidate` the first place in it where a fingerprint starts (its line
/// feed when every line is visited), and `line_index` the number of line
/// feeds before it in the scanned text. Gives the first byte after the line
/// (where the scan may next call it), or nullptr to be called no more.
/// The scan is noexcept, and so must be its visitor: a failure is kept in
/// `context` and ends the visits with nullptr.
using VisitFunction = const char* (*)(void* context, const char* line, const char* candidate,
                                      std::uint64_t line_index) noexcept;

/// What a scan hands lines to, and which lines it hands over.
struct LineVisitor {
  VisitFunction visit = nullptr;
  void* context = nullptr;
  /// The lines holding one of these pairs; every line when null.
  const Fingerprints* fingerprints = nullptr;
};

/// What a scan found.
struct LineScan {
  std::uint64_t line_feeds = 0;  ///< line feeds in the text
  bool valid_utf8 = true;        ///< the text is well-formed UTF-8, to its end
  /// The first byte after the last line visited (the text's start when none
  /// was): a visitor of every line still has the text from here on, a final
  /// line without a line feed, to look at.
  const char* resume = nullptr;
  bool stopped = false;  ///< the visitor asked to be called no more
};

/// Scans `text`, which starts at the start of a line: counts its line feeds,
/// checks that it is well-formed UTF-8 (a sequence cut short by its end is
/// not), and hands `visitor` each line that holds a fingerprint, or every
/// line that ends in a line feed, in order; none when `visitor` is null. A
/// line is handed over at most once, and never one that starts before the
/// place the last visit gave. Reads no byte outside `text`.
[[nodiscard]] LineScan scan_lines(std::string_view text, const LineVisitor* visitor) noexcept;

/// True when `text` is well-formed UTF-8: no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF and no sequence cut short at the end.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace gaugelens::scan
