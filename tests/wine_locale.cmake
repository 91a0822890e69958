# Read by CTest before it runs the tests of a Windows build (the tests folder's
# TEST_INCLUDE_FILES). Wine gives the files a Windows program creates their Linux names in the
# character set of the locale it runs in, and the tests' file names hold Cyrillic and Japanese
# letters and an emoji, which only UTF-8 holds. So every test runs in C.UTF-8, whatever locale
# CTest was started in (a debootstrap root sets none), and every program it starts inherits it.
set(ENV{LC_ALL} C.UTF-8)
