# Covers that the main window shows in place of the phone views when there is nothing to show.
add_library(orv_covers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/coverwidget.cpp ${CMAKE_CURRENT_LIST_DIR}/coverwidget.h
  ${CMAKE_CURRENT_LIST_DIR}/coverwidget.ui
  ${CMAKE_CURRENT_LIST_DIR}/coverwidget2.cpp ${CMAKE_CURRENT_LIST_DIR}/coverwidget2.h
  ${CMAKE_CURRENT_LIST_DIR}/coverwidget2.ui
)
target_include_directories(orv_covers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_covers PUBLIC orv_foundation orv_widgets orv_windowkit)
