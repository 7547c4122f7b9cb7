# Writes a complete hunting-ground table (levels 10-289, both kinds) to OUTPUT, with a
# few lines that exercise the syntax: a signed level, a negative force, a repeated
# line, CRLF line ends, a trailing tab and doubled tabs.
if(NOT OUTPUT)
  message(FATAL_ERROR "make_table.cmake: set OUTPUT")
endif()
set(text "")
foreach(level RANGE 10 289)
  math(EXPR force "(${level} - 200) * 10")
  string(APPEND text "${level}\t0\t리프레\t숲${level}\t-\t${force}\n")
  string(APPEND text "${level}\t\t1\tRegion ${level}\tMap\tnote ${level}\t+${level}\t\r\n")
endforeach()
string(APPEND text "+100\t1\tArcana\tCave\tagain\t-5\n\n")
file(WRITE ${OUTPUT} "${text}")
