name=notes.txt
title=$(printf '%s   %s' "$name" "$(date +%Y-%m-%d)" | sed 's/[()\\]/\\&/g')
printf '\036 currentpoint matrix currentmatrix aload pop 9 -1 roll restore
/TitleLine (%s) def
/TitleHead { gsave 0 setgray leftmargin top lead 2 mul add moveto TitleLine show grestore } def
/TitleShowpage /showpage load def
/showpage { TitleHead TitleShowpage } def
/TitleNewline /newline load def
/newline { currentpoint exch pop lead sub bottom lt { TitleHead } if TitleNewline } def
save 9 1 roll 6 array astore setmatrix moveto\036' "$title" | cat - "$name" | velk | lp
