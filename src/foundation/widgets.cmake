# Small widgets shared by the windows, with the pictures they and the empty-wall covers load.
add_library(orv_widgets STATIC
  flowlayout.cpp flowlayout.h
  imagebutton.cpp imagebutton.h
  loadingwidget.cpp loadingwidget.h
  myprocessbar.cpp myprocessbar.h
  navbutton.cpp navbutton.h
  pcombobox.cpp pcombobox.h
  sidenavigation.cpp sidenavigation.h
  statnums.cpp statnums.h statnums.ui
  switchbutton.cpp switchbutton.h
  ${PROJECT_SOURCE_DIR}/src/devices/devicecount.h
)
target_include_directories(orv_widgets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/devices)
target_link_libraries(orv_widgets PUBLIC orv_foundation orv_resources Qt5::Widgets Qt5::Svg)
