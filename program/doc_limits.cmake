# cmake -DREADME=<README.md> -DOUT=<file> -P doc_limits.cmake
# Writes the README's "What it does not do" section as plain text, for the package's
# documentation folder.
file(READ ${README} text)
string(FIND "${text}" "## What it does not do" start)
if(start LESS 0)
  message(FATAL_ERROR "${README} has no \"What it does not do\" section")
endif()
string(SUBSTRING "${text}" ${start} -1 section)
string(SUBSTRING "${section}" 3 -1 rest)
string(FIND "${rest}" "\n## " next)
if(next GREATER_EQUAL 0)
  string(SUBSTRING "${rest}" 0 ${next} rest)
endif()
string(STRIP "${rest}" rest)
file(WRITE ${OUT} "Peltrane: ${rest}\n")
