# The real program entering rooms of the local stack from the home page: the click to the user lists built,
# against a GtkTreeView fed the same list.
varnet_bench(bench_room_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_entry_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/e2e/E2eDriver.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/XvfbTyping.cpp
  LIBS varnet::testenv_stack varnet::lobby varnet::duilib_gtk varnet::ui_test_driver PkgConfig::X11 PkgConfig::XEXT PkgConfig::GDK3
    PkgConfig::GTK3 GTest::gtest)
target_include_directories(bench_room_entry PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
add_dependencies(bench_room_entry Varnet Trenby)
