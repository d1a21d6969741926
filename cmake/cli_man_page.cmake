# Writes sliceva-cli.1.gz with help2man: the top-level --help, then every command's --help
# in a COMMANDS section. Run with -DCLI= -DHELP2MAN= -DGZIP= -DOUT=.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(include_file "${OUT}.include")
set(text "[NAME]\nsliceva-cli \\- cut raster images into a grid of tiles from a shell\n\n[COMMANDS]\n")
execute_process(COMMAND "${CLI}" --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed")
endif()
# The commands are the lines of the "Subcommands:" list.
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${top}")
string(REGEX MATCHALL "(^|\n)  [a-z]+" commands "${listing}")
list(TRANSFORM commands STRIP)
if(NOT commands)
  message(FATAL_ERROR "no commands in the --help of ${CLI}")
endif()
foreach(command ${commands})
  execute_process(COMMAND "${CLI}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed")
  endif()
  # The usage lines name the program as it was run here, from the build tree.
  string(REPLACE "${CLI}" "sliceva-cli" help "${help}")
  # roff: a backslash is written \e, and a line may not begin with a dot or a quote.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${command}\n.nf\n${help}\n.fi\n")
endforeach()
string(APPEND text "\n[SEE ALSO]\n.BR sliceva (1)\n")
file(WRITE "${include_file}" "${text}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 --include=${include_file}
          --output=${OUT} "${CLI}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${CLI}")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUT}")
endif()
