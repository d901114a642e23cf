// SPDX-License-Identifier: MIT
// The page and type settings and the command line that sets them.
#pragma once

#include <cstdint>

/// The settings record: filled once from the command line, then only read.
/// All lengths are in PostScript units (1/72 inch).
struct PageSettings {
  std::int16_t LeftMargin = 54;           ///< x at which every line starts (L)
  std::int16_t TopofPagePoints = 720;     ///< y of the first line of a page (T)
  std::int16_t BottomPageLimit = 54;      ///< a line below this starts a new page (B)
  std::int16_t TypefacePointSize = 12;    ///< font size (P)
  std::int16_t Leading = 12;              ///< distance from one line to the next (D)
  std::int16_t PageOrientationAngle = 0;  ///< rotation in degrees (R)
  std::int16_t PageTranslateX = 0;        ///< origin shift, x (X, first value)
  std::int16_t PageTranslateY = 0;        ///< origin shift, y (X, second value)
  char TypeFaceFont[40] = "Courier";      ///< font name, at most 39 characters (F)
  double ScalingX = 1.0;                  ///< scale factor, x (S, first value)
  double ScalingY = 1.0;                  ///< scale factor, y (S, second value)
  std::int16_t XColWidth = 56;            ///< tab column width from the left margin (C)
  std::int16_t Npapertray = 0;            ///< paper tray number, written only once N is given (N)
  std::int16_t Upapertray = 0;            ///< 1 once N was given: paper tray lines are written
};

enum class CommandLineError {
  None,
  MissingValue,      ///< an option at the end of the list lacks its value arguments
  NotANumber,        ///< a value of a number option does not begin with a number
  ZeroTypeSize,      ///< P reads as 0: no glyph can be shown
  ZeroTabWidth,      ///< C reads as 0: the first tab would divide by it
  ScaleOutOfRange,   ///< an S value is 0 or beyond kSmallestScale to kLargestScale
  FontNameTooLong,   ///< the F value does not fit TypeFaceFont
  FontNameNotAName,  ///< the F value would not be one PostScript name in the document
};

/// What the command line asks for besides the settings: --help and --version
/// print their text and end the run before any input is read.
enum class CommandLineRequest { Document, Help, Version };

struct CommandLineResult {
  CommandLineError error = CommandLineError::None;
  CommandLineRequest request = CommandLineRequest::Document;
  char option = 0;        ///< the option letter as given, when error is not None
  int values_needed = 0;  ///< how many values that option takes
  /// The argument that began the option, or the F value.
  const char* argument = nullptr;
  /// The value that was refused, for NotANumber and the zero values.
  const char* value = nullptr;
};

/// Reads the settings from arguments[1] to arguments[number_of_arguments - 1].
/// Only the first character of an option argument counts; the values that an
/// option takes are consumed whatever they look like.  An argument examined
/// as an option that is exactly --help or --version stops the reading there.
/// Writes nothing.
CommandLineResult ReadCommandLine(int number_of_arguments, const char* const* arguments,
                                  PageSettings& settings);

/// An integer value: white space, an optional sign and a digit run, of which
/// the low 16 bits are kept.  False, and value untouched, where no digit
/// stands at that place.
bool ReadInteger(const char* text, std::int16_t& value);

/// A real value: white space, then sign, digits with an optional point and an
/// optional exponent.  False, and value untouched, where the text does not
/// begin so; a number that overflows reads as 0.0.
bool ReadReal(const char* text, double& value);

/// The scale factors that velk takes, of either sign: below the smallest a
/// glyph is a speck that the interpreter's arithmetic rounds to nothing,
/// above the largest a 12-point glyph is larger than most paper, and between
/// the two ends a glyph is at most 10,000 times taller than wide (Ghostscript's
/// rasterizer fails on one 375,000 times taller).  A PostScript real (single
/// precision) holds neither far end of a double.
constexpr double kSmallestScale = 0.01;
constexpr double kLargestScale = 100;

/// Whether a scale factor is one that velk takes: kSmallestScale to
/// kLargestScale, either sign.
bool ScaleInRange(double value);

/// Whether text, written after a slash, makes one PostScript name: bytes 0x21
/// to 0x7E but the delimiters.  The empty text is let through as it is.
bool IsPostScriptName(const char* text);
