# 16-bit real-mode DOS with the system's g++: code that runs in a 386's
# real mode (-m16), linked without any host library into VARNO.EXE.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VARNO_DOS16 ON)
set(VARNO_DOS16_FLAGS "-m16 -march=i386 -mregparm=3 -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-pic -fno-stack-protector -fno-threadsafe-statics -ffunction-sections -fdata-sections -fno-use-cxa-atexit")
set(CMAKE_CXX_FLAGS_INIT "${VARNO_DOS16_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
