#!/usr/bin/env bash
# Checks an unpacked Windows package: every DLL that each program and DLL in it imports
# (x86_64-w64-mingw32-objdump -p) is in the package's own folder (where Windows looks first, for
# the plugins in subfolders too) or is a DLL of Windows itself. Names each missing one and fails.
# Usage: scripts/check-windows-dlls.sh FOLDER
set -euo pipefail
folder=${1:?usage: scripts/check-windows-dlls.sh FOLDER}

# DLLs every Windows 10 (x64) has in System32; the API sets are resolved by the loader itself.
SYSTEM_DLLS=(
  advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32
  kernel32 msvcrt mpr netapi32 ntdll ole32 oleaut32 rpcrt4 secur32 setupapi shcore shell32
  shlwapi user32 userenv uxtheme version winmm winspool.drv ws2_32 wtsapi32
)
system_dll() {
  local name=${1,,}
  [[ $name == api-ms-win-* || $name == ext-ms-win-* ]] && return 0
  name=${name%.dll}
  local d
  for d in "${SYSTEM_DLLS[@]}"; do [[ $name == "$d" ]] && return 0; done
  return 1
}

shipped=()
while IFS= read -r -d '' f; do shipped+=("$(basename "${f,,}")"); done < <(find "$folder" -maxdepth 1 -iname '*.dll' -print0)
in_package() {
  local name=${1,,} s
  for s in "${shipped[@]}"; do [[ $name == "$s" ]] && return 0; done
  return 1
}

missing=0
checked=0
while IFS= read -r -d '' module; do
  checked=$((checked + 1))
  while read -r dll; do
    in_package "$dll" || system_dll "$dll" || {
      echo "check-windows-dlls: ${module#"$folder"/} imports $dll, which is neither in the package nor a Windows DLL" >&2
      missing=$((missing + 1))
    }
  done < <(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
((checked > 0)) || { echo "check-windows-dlls: no program in $folder" >&2; exit 1; }
((missing == 0)) || exit 1
echo "check-windows-dlls: the $checked programs and DLLs in $folder find every DLL they import"
