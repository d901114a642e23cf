// SPDX-License-Identifier: MIT
#include "document.h"

// Writes the PostScript that comes before the body: the settings as small procedures, then xtab, F
// and newline built on them, then the setup. WritePageSetup runs twice, once inside newline and
// once after the first save, because each restore drops the shift, rotation and scale. The save
// object stays on the operand stack for the next restore. Lines with PostScript comments go
// through PutLine, since PutText with values takes the first percent sign as a placeholder.
void WriteDocumentHeader(Output& out, const PageSettings& s) {
  PutLine(out, "%!PS-Adobe-2.0");
  PutLine(out, "%%Creator:VELK-2.2a");
  PutLine(out, "%%CreationDate:Nov92");
  PutLine(out, "%%EndComments");
  PutText(out, "/leftmargin { %d } bind def\n", s.LeftMargin);
  PutText(out, "/bottom { %d } bind def /top { %d } bind def\n", s.BottomPageLimit,
          s.TopofPagePoints);
  PutText(out, "/xcolwidth { %d } bind def\n", s.XColWidth);
  // With margin 54 and width 56, x = 100 gives 100 - 46 + 56 = 110, and x = 110, already on a
  // column, moves on to 166. A width of 0 would make mod fail.
  PutLine(out, "/xtab  %% define xtab - next multiple of xcolwidth from leftmargin");
  PutLine(out, " { currentpoint exch dup cvi         % get current x position & dup");
  PutLine(out, "   leftmargin cvi sub cvi            % subtract left margin integer");
  PutLine(out, "   xcolwidth cvi mod sub             % subtract last col distance");
  PutLine(out, "   xcolwidth add                     % add col width to next col tab");
  PutLine(out, "   exch moveto                       % exchange y-x and move to tab");
  PutLine(out, " } bind def                          %  end of xtab definition");
  PutText(out, "/ptsize { %d } bind def /lead { %d } bind def\n", s.TypefacePointSize, s.Leading);
  PutLine(out, "/F { findfont exch scalefont setfont } bind def");
  PutLine(out, "/newline {                           %  define for each new line");
  // With the default settings y runs from 720 down to 60, which is 56 lines; the next value, 48,
  // is below 54 and ends the page.
  PutLine(out, "   currentpoint exch pop lead sub    %   decrement current one line");
  PutLine(out, "   dup bottom lt {                   %   if less than bottom");
  // The pop takes y off the stack so that restore finds the save object below it.
  PutLine(out, "   pop showpage restore save         %    print the page");
  WritePageSetup(out, s, PageSetupPlacement::InNewlineProcedure);
  PutLine(out, "   top                               %  go to top of next page");
  PutLine(out, "   } if");
  PutLine(out, "   leftmargin exch moveto            %  move to left margin on");
  PutLine(out, " } bind def                          %  new line");
  PutLine(out, "%%*************************************************************");
  PutLine(out, "%%**   velk 2.2a - plain text to PostScript, free to use    ***");
  PutLine(out, "%%*************************************************************");
  PutLine(out, "%% VELK 2.2a Usage Examples:        C>DIR  *.*  |  VELK  > LPT1");
  PutLine(out, "%%                            C>VELK < infile.ext > outfile.ext");
  PutLine(out, "%%              C>VELK L 24 P 10 D 11< infile.ext > outfile.ext");
  PutLine(out, "%% Note: see VELK.DOC for description of embedded PostScript   ");
  PutLine(out, "%%EndProlog");
  PutLine(out, "%%BeginSetup");
  PutLine(out, "%select font size and face");
  PutText(out, "ptsize /%s F\n", s.TypeFaceFont);
  // The font is selected before this save, so it is still in force after each restore.
  PutLine(out, "save  %save the machine state");
  WritePageSetup(out, s, PageSetupPlacement::InSetup);
  PutLine(out, "leftmargin top moveto                %  new page starting point");
  PutLine(out, "%%EndSetup - no control d at end of this file!");
  PutLine(out, "%% **NOTE:Control Z, Enter -  will stop VELK input from keyboard**");
}

void WritePageSetup(Output& out, const PageSettings& s, PageSetupPlacement placement) {
  const bool in_procedure = placement == PageSetupPlacement::InNewlineProcedure;
  // The order matters, as each operator works in the coordinates left by the one before: after a
  // scale of 2, a shift of 100 would move the origin 200 points.
  if (s.PageTranslateX != 0 || s.PageTranslateY != 0) {
    PutText(out, in_procedure ? "   %d %d translate\n" : "%d %d translate\n", s.PageTranslateX,
            s.PageTranslateY);
  }
  if (s.PageOrientationAngle != 0) {
    PutText(out, in_procedure ? "   %d rotate\n" : "%d rotate\n", s.PageOrientationAngle);
  }
  if (s.ScalingX != 1.0 || s.ScalingY != 1.0) {
    PutText(out, in_procedure ? "   %f %f scale\n" : "%f %f scale\n", s.ScalingX, s.ScalingY);
  }
  // Tests the flag and not the number, so that tray 0 can be asked for.
  if (s.Upapertray != 0) {
    switch (placement) {
      case PageSetupPlacement::InNewlineProcedure: PutLine(out, "%   setpapertray change"); break;
      case PageSetupPlacement::InSetup: PutLine(out, "% change paper tray"); break;
      case PageSetupPlacement::AtFormFeed: PutLine(out, "% setpapertray code"); break;
    }
    // Leaves a boolean that the if on the next line consumes, so the two lines belong together.
    PutLine(out, "statusdict /setpapertray known");
    PutText(out, " {gsave statusdict begin %d setpapertray end grestore} if\n", s.Npapertray);
  }
}
