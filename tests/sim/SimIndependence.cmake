# The simulator is the panel's independent peer: no file of sim/ may take a header of the
# panel's board/ or loader/ code, or one wrong constant would agree with itself on both sides.
file(GLOB files "${SIM_DIR}/*")
set(offenders "")
foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](board|loader)/")
    foreach(line ${lines})
        list(APPEND offenders "${file}: ${line}")
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "sim/ takes headers of the panel:\n${text}")
endif()
