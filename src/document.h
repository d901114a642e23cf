// SPDX-License-Identifier: MIT
// The document's fixed texts: the header with its page set-up lines, and the
// statements that the body is made of.
#pragma once

#include <string_view>

#include "io.h"
#include "settings.h"

/// Where the page set-up lines are written: each placement has its own form.
enum class PageSetupPlacement { InNewlineProcedure, InSetup, AtFormFeed };

/// The prolog and the setup, up to the first line of the first page.
void WriteDocumentHeader(Output& out, const PageSettings& settings);

/// Origin shift, rotation, scale and paper tray, each only where it changes
/// something; nothing at all with the default settings.
void WritePageSetup(Output& out, const PageSettings& settings, PageSetupPlacement placement);

/// The body's statements, as the main loop writes them.
inline constexpr std::string_view kOpenString = "(";                    // bare
inline constexpr std::string_view kShow = ") show";                     // a line
inline constexpr std::string_view kShowNewline = ") show newline";      // a line
inline constexpr std::string_view kNewline = "newline";                 // a line
inline constexpr std::string_view kTab = "xtab ";                       // bare
inline constexpr std::string_view kShowTab = ") show xtab ";            // bare
inline constexpr std::string_view kNextPage = "showpage restore save";  // a line
inline constexpr std::string_view kNewPageStart =
    "leftmargin top moveto %  new page starting point";               // a line
inline constexpr std::string_view kDocumentEnd = "showpage restore";  // a line
/// After a passage whose last line has no line end, where no literal is open.
inline constexpr std::string_view kPassageEnd = "\n";  // bare: a line end alone
