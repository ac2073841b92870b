# The size popup of the wall and the control window.
add_library(orv_sizepopup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pwindowsizefix.cpp ${CMAKE_CURRENT_LIST_DIR}/pwindowsizefix.h
  ${CMAKE_CURRENT_LIST_DIR}/pwindowsizefix.ui
)
target_include_directories(orv_sizepopup PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_sizepopup PUBLIC orv_foundation Qt5::Widgets)
