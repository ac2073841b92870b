# The phone tile: its stream connection, OpenGL picture, state pictures and input.
add_library(orv_phones STATIC
  cloudconnectionstring.cpp cloudconnectionstring.h
  cloudphonebase.cpp cloudphonebase.h
  cphonefactory.cpp cphonefactory.h
  cphonesw.cpp cphonesw.h
  privatekeys.h
  pviewsw.cpp pviewsw.h
  qyuvopenglwidget.cpp qyuvopenglwidget.h
  phone.h phone.cpp phone_stream.cpp phone_frames.cpp phone_input.cpp phone_paint.cpp
  tilepicture.cpp tilepicture.h
  tilestatepictures.cpp tilestatepictures.h
  phonectx.cpp phonectx.h
  devicefilters.h
  fpsdeal.cpp fpsdeal.h
  phonepanel.cpp phonepanel.h phonepanel_selection.cpp phonepanel_direct.cpp
  pimagescache.cpp pimagescache.h pimagescache_cycle.cpp
  sharedmessagepool.cpp sharedmessagepool.h
  ${PROJECT_SOURCE_DIR}/src/control/controlrender.h
)
# devicestate.h: the status bits the wall's filters test.
target_include_directories(orv_phones PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/control
                           ${PROJECT_SOURCE_DIR}/src/devices)
# orv_list: the wall selects its tiles with the list's rubber band.
target_link_libraries(orv_phones PUBLIC orv_foundation orv_list orv_resources orv_swplay Qt5::Widgets Qt5::Gui Qt5::Svg)
# orv_memory: the thumbnail cache hands the memory of large pictures it let go back to the system.
target_link_libraries(orv_phones PRIVATE orv_memory)
