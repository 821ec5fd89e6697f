# Builds the program's version record: a VS_VERSIONINFO block (the published Windows
# version-information layout) for the project's version, written as a C++ source that carries
# the record's bytes. The program reads its own version from that record (core/VersionInfo).
#
#   version_record_source(<out.cpp> <major.minor.release.build>)
#
# Content: fixed part with FileVersion = the given version, ProductVersion 0.0.0.0, flags mask
# 0x3F, flags 0, OS 0x40004, type 1 (application), subtype 0; a string table for language 0416
# (Portuguese of Brazil) and code page 04E4 (1252) holding FileVersion as text and the other
# standard keys with empty values; a translation table 0416, 04E4. The file is rewritten only
# when its content changes.

# Little-endian hex of an unsigned integer of <bytes> bytes.
function(_vr_le out value bytes)
  math(EXPR v "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${v}" 2 -1 v)
  math(EXPR digits "${bytes} * 2")
  string(LENGTH "${v}" len)
  while(len LESS digits)
    string(PREPEND v "0")
    math(EXPR len "${len} + 1")
  endwhile()
  set(le "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "${digits} - 2 - ${i} * 2")
    string(SUBSTRING "${v}" ${at} 2 byte)
    string(APPEND le "${byte}")
  endforeach()
  string(TOLOWER "${le}" le)
  set(${out} "${le}" PARENT_SCOPE)
endfunction()

# UTF-16LE of an ASCII text with its terminating zero.
function(_vr_wstr out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}0000" PARENT_SCOPE)
endfunction()

# Zero bytes up to the next 32-bit boundary.
function(_vr_pad out hex)
  string(LENGTH "${hex}" len)
  math(EXPR rest "(${len} / 2) % 4")
  while(NOT rest EQUAL 0)
    string(APPEND hex "00")
    math(EXPR rest "(${rest} + 1) % 4")
  endwhile()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# One block: wLength, wValueLength, wType, key, padding, value, padding, children (each
# starting on a 32-bit boundary). wLength counts up to the end of the block's last byte,
# without padding after it.
function(_vr_block out key value_hex value_length type children)
  _vr_wstr(k "${key}")
  set(body "${k}")
  string(LENGTH "${body}" len)
  math(EXPR len "${len} + 12")  # the three WORDs that come before the key, in hex digits
  # Pad as if the header stood before the key.
  set(tail "")
  math(EXPR rest "(${len} / 2) % 4")
  while(NOT rest EQUAL 0)
    string(APPEND tail "00")
    math(EXPR rest "(${rest} + 1) % 4")
  endwhile()
  string(APPEND body "${tail}${value_hex}")
  if(NOT "${children}" STREQUAL "")
    string(LENGTH "${body}" len)
    math(EXPR len "${len} + 12")
    set(tail "")
    math(EXPR rest "(${len} / 2) % 4")
    while(NOT rest EQUAL 0)
      string(APPEND tail "00")
      math(EXPR rest "(${rest} + 1) % 4")
    endwhile()
    string(APPEND body "${tail}${children}")
  endif()
  string(LENGTH "${body}" len)
  math(EXPR total "${len} / 2 + 6")
  _vr_le(w_length ${total} 2)
  _vr_le(w_value ${value_length} 2)
  _vr_le(w_type ${type} 2)
  set(${out} "${w_length}${w_value}${w_type}${body}" PARENT_SCOPE)
endfunction()

# Children joined, each but the last padded to a 32-bit boundary.
function(_vr_join out)
  set(all "")
  foreach(child ${ARGN})
    _vr_pad(all "${all}")
    string(APPEND all "${child}")
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

function(version_record_source out_cpp version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 release)
  list(GET parts 3 build)
  set(text "${major}.${minor}.${release}.${build}")

  # VS_FIXEDFILEINFO: 13 DWORDs.
  set(fixed "")
  foreach(dword
      0xFEEF04BD 0x00010000                              # signature, structure version
      "(${major} << 16) | ${minor}" "(${release} << 16) | ${build}"  # FileVersion
      0 0                                                # ProductVersion 0.0.0.0
      0x3F 0 0x40004 1 0                                 # flags mask, flags, OS, type, subtype
      0 0)                                               # date
    _vr_le(d "${dword}" 4)
    string(APPEND fixed "${d}")
  endforeach()

  set(strings "")
  foreach(key Comments CompanyName FileDescription FileVersion InternalName LegalCopyright
              LegalTrademarks OriginalFilename ProductName ProductVersion)
    set(value "")
    if(key STREQUAL "FileVersion")
      set(value "${text}")
    endif()
    _vr_wstr(v "${value}")
    string(LENGTH "${value}" chars)
    math(EXPR chars "${chars} + 1")  # in WORDs, with the terminating zero
    _vr_block(s "${key}" "${v}" ${chars} 1 "")
    list(APPEND strings "${s}")
  endforeach()
  _vr_join(string_children ${strings})
  _vr_block(table "041604E4" "" 0 1 "${string_children}")
  _vr_block(string_info "StringFileInfo" "" 0 1 "${table}")

  _vr_le(lang 0x0416 2)
  _vr_le(codepage 0x04E4 2)
  _vr_block(translation "Translation" "${lang}${codepage}" 4 0 "")
  _vr_block(var_info "VarFileInfo" "" 0 1 "${translation}")

  _vr_join(children "${string_info}" "${var_info}")
  _vr_block(record "VS_VERSION_INFO" "${fixed}" 52 0 "${children}")

  string(LENGTH "${record}" len)
  math(EXPR size "${len} / 2")
  set(bytes "")
  foreach(at RANGE 0 ${len} 32)  # 16 bytes a line
    string(SUBSTRING "${record}" ${at} 32 row)
    if(NOT row STREQUAL "")
      string(REGEX REPLACE "(..)" "0x\\1," row "${row}")
      string(APPEND bytes "    ${row}\n")
    endif()
  endforeach()
  set(source "// Generated by cmake/VersionRecord.cmake for version ${text}; do not edit.
#include \"core/VersionInfo.h\"

namespace {
// Resource of type 16 (version information), identifier 1, language 0.
const unsigned char record[${size}] = {
${bytes}};
}  // namespace

QByteArray TVersionInfo::ownRecord() {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(record), sizeof record);
}
")
  file(CONFIGURE OUTPUT "${out_cpp}" CONTENT "${source}" @ONLY)
endfunction()
