# clang before 16 cannot use libstdc++ 12's <expected>: the header is hidden
# behind __cpp_concepts >= 202002L, and its special members are overloads
# chosen by constraints (P0848), which those compilers mishandle, so the
# destructor of std::expected<T, E> with a non-trivial E comes out deleted.
# For the fuzz build only, a copy of the header without the trivial
# overloads is put ahead of the system one. Sets DIRHOUND_FUZZ_FLAGS.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++2b -M -x c++ -include expected /dev/null
  OUTPUT_VARIABLE deps
  RESULT_VARIABLE rc)
string(REGEX MATCH "[^ \n\\\\]*/c\\+\\+/[0-9]+/expected" header "${deps}")
if(NOT rc EQUAL 0 OR NOT header)
  message(FATAL_ERROR "std::expected does not compile with ${CMAKE_CXX_COMPILER}, and libstdc++'s <expected> was not found")
endif()
file(READ ${header} text)
string(REPLACE "__cpp_concepts >= 202002L" "1" text "${text}")
string(REPLACE "      expected(const expected&) = default;\n" "" text "${text}")
string(REPLACE "      expected(expected&&) = default;\n" "" text "${text}")
string(REPLACE "      constexpr ~expected() = default;\n" "" text "${text}")
string(REPLACE "\n      && (!is_trivially_copy_constructible_v<_Tp>\n\t  || !is_trivially_copy_constructible_v<_Er>)" "" text "${text}")
string(REPLACE "\n      && (!is_trivially_move_constructible_v<_Tp>\n\t  || !is_trivially_move_constructible_v<_Er>)" "" text "${text}")
string(REPLACE "\n\t    && (!is_trivially_copy_constructible_v<_Er>)" "" text "${text}")
string(REPLACE "\n\t    && (!is_trivially_move_constructible_v<_Er>)" "" text "${text}")
string(REPLACE "      requires (!is_trivially_destructible_v<_Tp>)\n\t    || (!is_trivially_destructible_v<_Er>)\n" "" text "${text}")
string(REPLACE "constexpr ~expected() requires (!is_trivially_destructible_v<_Er>)" "constexpr ~expected()" text "${text}")
set(dir ${CMAKE_CURRENT_BINARY_DIR}/expected-compat)
file(WRITE ${dir}/expected "${text}")
set(DIRHOUND_FUZZ_FLAGS -I${dir})
message(STATUS "Fuzz build: using a patched <expected> from ${dir}")
