@echo off
rem The self-test of HV Save Game Space Optimization on this computer. It runs the test
rem programs beside this file, then the probes of hv_selftest.exe, in a folder of its own
rem beside this file (so on this file's drive: unpack the zip onto the drive to test), and
rem writes selftest-result.txt beside this file. Nothing outside that folder is changed,
rem and the folder is removed at the end.
rem   selftest.cmd            the tests and the probes
rem   selftest.cmd onedrive   also a dry run of hvsave over a OneDrive folder that holds a
rem                           file kept only online (a dry run changes nothing, but it may
rem                           download files)
setlocal EnableDelayedExpansion
set "HERE=%~dp0"
set "WORK=%~dp0selftest-work"
set "RESULT=%~dp0selftest-result.txt"
set "ONEDRIVE="
if /i "%~1"=="onedrive" set "ONEDRIVE=--onedrive-dry-run"
if exist "%WORK%" rmdir /s /q "%WORK%"
mkdir "%WORK%"
if not exist "%WORK%\" (
  echo The folder "%WORK%" cannot be made.
  exit /b 1
)
rem The tests make their temporary folders in the system's temporary folder: here.
set "TMP=%WORK%"
set "TEMP=%WORK%"
for %%T in (hv_engine_tests hv_win_tests) do (
  echo Running %%T.exe, this takes a few minutes ...
  "%HERE%%%T.exe" --gtest_output=xml:"%WORK%\%%T.xml" >"%WORK%\%%T.log" 2>&1
  >"%WORK%\%%T.status" echo !ERRORLEVEL!
)
echo Running the probes ...
"%HERE%hv_selftest.exe" "%WORK%" "%RESULT%" %ONEDRIVE% hv_engine_tests hv_win_tests
set "STATUS=%ERRORLEVEL%"
rmdir /s /q "%WORK%"
echo.
if exist "%RESULT%" (
  echo The result is in "%RESULT%".
  echo Please attach that file to an issue report.
) else (
  echo No result was written.
)
exit /b %STATUS%
