# The hardening a Debian package gets, for every build but the sanitizer and fuzz builds (whose own
# instrumentation stands in for it): the runner reads answers, pictures, archives and scripts from
# hosts and files it does not control.
#   position-independent programs, so their own code is mapped at a random address too;
#   full RELRO (-z relro -z now): every symbol bound at start and the tables written then made
#     read-only;
#   -fstack-protector-strong, and -D_FORTIFY_SOURCE=2 where the code is optimised (it needs that);
#   format strings that are not literals refused at compile time.
# tests/tools/check-hardening.sh checks a built program for these.
if(KAVRO_SANITIZE OR KAVRO_FUZZ)
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
# Every object but a loadable module's (which must be -fPIC) is compiled for a position-independent
# program, and every program links as one.
add_compile_options($<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>:-fPIE>)
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
