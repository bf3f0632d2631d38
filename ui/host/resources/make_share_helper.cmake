# Packs the helper placeholder as a ZIP and writes its digest line:
#   cmake -DCONTENT=<file> -DWORK=<folder> -DAPK=<out.apk> -DSUMS=<out list> -P make_share_helper.cmake
# The archive's entry time is fixed so the same content gives the same digest.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${CONTENT} ${WORK}/README.txt)
get_filename_component(apk_dir ${APK} DIRECTORY)
file(MAKE_DIRECTORY ${apk_dir})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${APK} --format=zip "--mtime=2024-01-01 00:00:00 UTC" README.txt
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "Could not pack ${APK}")
endif()
file(SHA256 ${APK} digest)
string(TOLOWER "${digest}" digest)
file(WRITE ${SUMS} "${digest}  velmora-share-helper.apk\n")
