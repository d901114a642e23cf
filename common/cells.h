// SPDX-License-Identifier: MIT
// The columns a character takes on a terminal, and so on paper.
#pragma once

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>

/// The columns a character takes, as the C library's UTF-8 locale says:
/// marks none, wide characters two, any other (one it does not know) one.
inline int CellWidth(std::uint32_t c) {
  if (c < 0x7F) return 1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  return width < 0 ? 1 : std::min(width, 2);
}
