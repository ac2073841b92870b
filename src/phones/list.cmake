# The device list: its rows, the rubber-band view and the list view, with the records they show.
add_library(orv_list STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pitemdata.h
  ${CMAKE_CURRENT_LIST_DIR}/listclock.cpp ${CMAKE_CURRENT_LIST_DIR}/listclock.h
  ${CMAKE_CURRENT_LIST_DIR}/plistitem.cpp ${CMAKE_CURRENT_LIST_DIR}/plistitem.h
  ${CMAKE_CURRENT_LIST_DIR}/bandselection.cpp ${CMAKE_CURRENT_LIST_DIR}/bandselection.h
  ${CMAKE_CURRENT_LIST_DIR}/pgraphicsview.cpp ${CMAKE_CURRENT_LIST_DIR}/pgraphicsview.h
  ${CMAKE_CURRENT_LIST_DIR}/plistview.cpp ${CMAKE_CURRENT_LIST_DIR}/plistview.h
  ${PROJECT_SOURCE_DIR}/src/devices/devicestate.h
  ${PROJECT_SOURCE_DIR}/src/devices/devicetype.h
  ${PROJECT_SOURCE_DIR}/src/devices/updatedevinfo.h
)
target_include_directories(orv_list PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src/devices)
target_link_libraries(orv_list PUBLIC orv_foundation Qt5::Widgets)
