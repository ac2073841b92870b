# The control window itself: its form, the new-device choice dialog and the rules the window applies (size,
# swipes, information line, targets of its buttons, stepping). Included by this folder's CMakeLists.txt.
target_sources(orv_controlwindow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/newphonedlg.cpp ${CMAKE_CURRENT_LIST_DIR}/newphonedlg.h
  ${CMAKE_CURRENT_LIST_DIR}/newphonedlg.ui
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowsize.cpp ${CMAKE_CURRENT_LIST_DIR}/controlwindowsize.h
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowrules.cpp ${CMAKE_CURRENT_LIST_DIR}/controlwindowrules.h
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowtargets.cpp ${CMAKE_CURRENT_LIST_DIR}/controlwindowtargets.h
  ${CMAKE_CURRENT_LIST_DIR}/controlwindow.ui
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowdialog.h ${CMAKE_CURRENT_LIST_DIR}/controlwindowdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowdialog_buttons.cpp ${CMAKE_CURRENT_LIST_DIR}/controlwindowdialog_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controlwindowdialog_switching.cpp
)
target_link_libraries(orv_controlwindow PUBLIC orv_windowkit orv_sizepopup)
# The location button runs the location dialog.
target_link_libraries(orv_controlwindow PUBLIC orv_web)
