# Copies SOURCE to DEST when it differs; makes DEST empty when SOURCE does not exist. DEST keeps
# its time stamp when its content would not change.
if(EXISTS "${SOURCE}")
  file(COPY_FILE "${SOURCE}" "${DEST}" ONLY_IF_DIFFERENT)
elseif(NOT EXISTS "${DEST}")
  file(WRITE "${DEST}" "")
else()
  file(SIZE "${DEST}" size)
  if(NOT size EQUAL 0)
    file(WRITE "${DEST}" "")
  endif()
endif()
