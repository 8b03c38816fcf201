# The in-process test host: the host side of the remote interface that the
# library's self-tests run the client against, and that the stand-in host
# serves over the wire.
target_sources(varnu_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RunThreadState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockErrorBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockElementSpace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockBaseData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockIterator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MockProcedure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlushAllErrorCases.cpp
)
target_link_libraries(varnu_objs PUBLIC duve)
target_link_libraries(varnusdk PRIVATE duve)
target_link_libraries(varnu_static PUBLIC duve)
