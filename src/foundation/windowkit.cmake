# Frameless window kit: the painted title bar, the styled frameless window with its message box, the exit
# prompt and the settings dialog. Included by this folder's CMakeLists.txt.
add_library(orv_windowkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/basewindow.cpp ${CMAKE_CURRENT_LIST_DIR}/basewindow.h
  ${CMAKE_CURRENT_LIST_DIR}/mymessagebox.cpp ${CMAKE_CURRENT_LIST_DIR}/mymessagebox.h
  ${CMAKE_CURRENT_LIST_DIR}/mymessagebox.ui
  ${CMAKE_CURRENT_LIST_DIR}/mytitlebar.cpp ${CMAKE_CURRENT_LIST_DIR}/mytitlebar.h
  ${CMAKE_CURRENT_LIST_DIR}/setting.cpp ${CMAKE_CURRENT_LIST_DIR}/setting.h ${CMAKE_CURRENT_LIST_DIR}/setting.ui
  ${CMAKE_CURRENT_LIST_DIR}/titlebar.cpp ${CMAKE_CURRENT_LIST_DIR}/titlebar.h
  ${PROJECT_SOURCE_DIR}/src/mainwindow/exitmsgbox.cpp ${PROJECT_SOURCE_DIR}/src/mainwindow/exitmsgbox.h
  ${PROJECT_SOURCE_DIR}/src/mainwindow/exitmsgbox.ui
)
target_include_directories(orv_windowkit PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src/mainwindow)
target_link_libraries(orv_windowkit PUBLIC orv_foundation orv_qxt orv_resources Qt5::Widgets PRIVATE orv_windowhints)
