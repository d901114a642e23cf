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
};

/// Translates one block of input into body statements.  Any cut of the input
/// into blocks gives the same output.
void TranslateBlock(LoopState& state, const PageSettings& settings, const unsigned char* input,
                    std::size_t size, Output& out);

/// Closes an open string literal and ends the last page.
void EndDocument(const LoopState& state, Output& out);

/// Reads standard input in blocks until its end, writing the output of each
/// block before the next read, and ends the document.  Returns 0, or the errno
/// of a failed read (the document is ended all the same).
int TranslateInput(const PageSettings& settings, Output& out);
