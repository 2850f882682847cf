# Delay-import libraries (Windows): a DLL named here loads at the first call into it, not when the program
# starts. The network's DLLs (WinINet, WinHTTP, Winsock, Schannel's and CryptoAPI's) took about a tenth of a
# second to load under Wine before the window could show, the shell's another few milliseconds, and the window
# needs none of them.
# dlltool's x86_64 first-call stub keeps the integer argument registers but not xmm0-3: a function taking a
# floating-point argument must not be delay-imported (none of these DLLs' functions that we call takes one).
# GNU ld for i686 drops a code section with relocations from any archive member that also holds .idata$
# sections when nothing names its symbols: meant for plain import stubs that dllimport callers skip, it drops the
# delay thunk too, whose symbol only the slot's initial value names (a first call then jumps to address 0). The
# thunks' sections are renamed to a name ld places in .text all the same but that carries no code flag, so the
# pruning passes them by; the same libraries serve both targets.
# delay_imports(<variable> <name>...) sets <variable> to the libraries to link in place of -l<name>..., made by
# dlltool from the toolchain's own import libraries when the tree is configured.
function(delay_imports variable)
  find_program(MINGW_DLLTOOL ${MINGW_HOST}-dlltool REQUIRED)
  find_program(MINGW_NM ${MINGW_HOST}-nm REQUIRED)
  find_program(MINGW_OBJCOPY ${MINGW_HOST}-objcopy REQUIRED)
  set(folder ${PROJECT_BINARY_DIR}/delay-imports)
  file(MAKE_DIRECTORY ${folder})
  set(libraries)
  foreach(name ${ARGN})
    set(import /usr/${MINGW_HOST}/lib/lib${name}.a)
    set(delayed ${folder}/lib${name}_delayed.a)
    if(NOT EXISTS ${delayed} OR ${import} IS_NEWER_THAN ${delayed})
      execute_process(COMMAND ${MINGW_DLLTOOL} --identify ${import} OUTPUT_VARIABLE dll
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND ${MINGW_NM} -g ${import} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
      # Every function the import library offers, by its linker name: "__imp_f" (x86_64), "__imp__f@8" (i686,
      # stdcall: dlltool's -k imports it as "f").
      string(REGEX MATCHALL "I __imp_[^\n]+" symbols "${symbols}")
      set(definitions "LIBRARY ${dll}\nEXPORTS\n")
      foreach(symbol ${symbols})
        # By position: a REGEX REPLACE of "^_" would strip every leading underscore of "___WSAFDIsSet@8".
        string(SUBSTRING "${symbol}" 8 -1 symbol)
        if(MINGW_ARCH STREQUAL "i686")
          string(SUBSTRING "${symbol}" 1 -1 symbol)
        endif()
        string(APPEND definitions "  ${symbol}\n")
      endforeach()
      file(WRITE ${folder}/${name}.def "${definitions}")
      # Made under another name and renamed when complete: a configure stopped between the steps leaves no
      # library with unrenamed thunks to be taken as done.
      execute_process(COMMAND ${MINGW_DLLTOOL} -k -d ${folder}/${name}.def -D ${dll} -y ${delayed}.making
                      COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND ${MINGW_OBJCOPY} --rename-section .text=.text$delay,alloc,load,readonly,contents
                              ${delayed}.making COMMAND_ERROR_IS_FATAL ANY)
      file(RENAME ${delayed}.making ${delayed})
    endif()
    list(APPEND libraries ${delayed})
  endforeach()
  # The loader that the first call goes through.
  list(APPEND libraries delayimp)
  set(${variable} ${libraries} PARENT_SCOPE)
endfunction()
