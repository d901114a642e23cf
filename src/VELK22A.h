// SPDX-License-Identifier: MIT
// The translation of input bytes into the body of the document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.h"
#include "settings.h"

/// Switches embedded mode on and off; never written itself.
inline constexpr unsigned char EmbeddedSwitch = 0x1E;

/// What the loop carries from one byte, and one block, to the next.
struct LoopState {
  /// Characters written into the open string literal; 0 while none is open.
  /// 64 bits wide, so that it cannot come back to 0 while a literal is open.
  std::uint64_t characters_in_line = 0;
  /// True between two EmbeddedSwitch bytes: input is copied unchanged.
  bool escapeflag = false;
  /// True while the passage being copied has bytes after its last line feed:
  /// where it ends outside a literal, a line end keeps its last word or
  /// comment apart from the statement after it.
  bool passage_line_open = false;
};

/// The most characters one string literal holds: a printer's limit on the
/// length of a string.
inline constexpr std::uint64_t kLiteralLimit = 65535;

/// How input is looked at, 64 bytes at a time: through the byte table, or
/// with SSE2 or AVX2 compares.  The best that the build and the processor
/// have is chosen at the start; every one gives the same output.
enum class Classifier { Portable, Sse2, Avx2 };  // each needs more of the processor

/// Chooses a classifier (the tests run each); false where the build or the
/// processor lacks it.
bool UseClassifier(Classifier kind);

/// Translates one block of input into body statements.  Any cut of the input
/// into blocks gives the same output.
void TranslateBlock(LoopState& state, const PageSettings& settings, const unsigned char* input,
                    std::size_t size, Output& out);

/// The same, one byte at a time: the plain form of the translation, which
/// the tests hold the fast one against.
void TranslateBlockOneByOne(LoopState& state, const PageSettings& settings,
                            const unsigned char* input, std::size_t size, Output& out);

/// Ends an unclosed passage, closes an open string literal and ends the last
/// page.
void EndDocument(LoopState& state, Output& out);

/// Reads standard input in blocks until its end, writing the output of each
/// block before the next read, and ends the document.  Returns 0, or the errno
/// of a failed read (the document is ended all the same).
int TranslateInput(const PageSettings& settings, Output& out);
