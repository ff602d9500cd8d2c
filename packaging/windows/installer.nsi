; Tidewell's per-user installer for 64-bit Windows (makensis, scripts/release-windows):
;   makensis -DVERSION=X.Y.Z -DPROGRAM=ferrant.exe -DLOADER=WebView2Loader.dll -DLICENSES=DIR -DOUTFILE=Tidewell-X.Y.Z-setup.exe installer.nsi
; Installs into %LOCALAPPDATA%\Programs\Tidewell without administrator rights, so the program can
; update itself; a Start-menu entry, an uninstaller in Apps & features. Silent with /S.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION | PROGRAM | LICENSES | OUTFILE
  !error "VERSION, PROGRAM, LICENSES and OUTFILE are needed (-DNAME=value)"
!endif

!define PRODUCT "Tidewell"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The WebView2 Runtime registers its version under this client id (Microsoft's distribution guide).
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

!include "LogicLib.nsh"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Empty when no WebView2 Runtime is installed for the machine or this user.
Function WebView2Version
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=ferrant.exe" "${PROGRAM}"
  ; The WebView2 loader the window starts the web view through (the app's own folder).
  File "${LOADER}"
  SetOutPath "$INSTDIR\licenses"
  File "${LICENSES}\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\ferrant.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ferrant.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call WebView2Version
  ${If} $0 == ""
    DetailPrint "未找到 Microsoft Edge WebView2 运行时"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} 需要 Microsoft Edge WebView2 运行时才能显示界面，本机尚未安装。$\r$\n$\r$\n请从 https://developer.microsoft.com/microsoft-edge/webview2/ 下载并安装“常青版”运行时后再打开 ${PRODUCT}。" /SD IDOK
  ${Else}
    DetailPrint "WebView2 运行时 $0"
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\ferrant.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; What an update left beside the program (src/updater/installer_win.cpp).
  Delete "$INSTDIR\.ferrant.exe.old-*"
  Delete "$INSTDIR\.ferrant.exe.update-*"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
