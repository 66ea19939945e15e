@echo off
rem NIGHTLY.BAT: the nightly event of a board. Each script's answers of the
rem day are added to its mail-merge file; VARNO's console goes to VARNO.LOG.
rem With the console in a file a fatal error waits for no key, and the
rem night's runs are all in the log. VARNO's exit status: 0 converted,
rem 1 a missing answer file or a run stopped by an error (the records
rem before it are in the mail-merge file), 2 a wrong command line.
rem IF ERRORLEVEL n holds for a status of n or more.
echo Nightly conversion> VARNO.LOG

VARNO -a SCRIPT1.TXT SCRIPT1.MM >> VARNO.LOG
if errorlevel 2 goto usage1
if errorlevel 1 goto failed1
echo SCRIPT1: converted>> VARNO.LOG
goto script2
:usage1
echo SCRIPT1: wrong command line>> VARNO.LOG
goto script2
:failed1
echo SCRIPT1: FAILED, see above>> VARNO.LOG

:script2
VARNO -a SCRIPT2.TXT SCRIPT2.MM >> VARNO.LOG
if errorlevel 2 goto usage2
if errorlevel 1 goto failed2
echo SCRIPT2: converted>> VARNO.LOG
goto script3
:usage2
echo SCRIPT2: wrong command line>> VARNO.LOG
goto script3
:failed2
echo SCRIPT2: FAILED, see above>> VARNO.LOG

:script3
VARNO -a SCRIPT3.TXT SCRIPT3.MM >> VARNO.LOG
if errorlevel 2 goto usage3
if errorlevel 1 goto failed3
echo SCRIPT3: converted>> VARNO.LOG
goto done
:usage3
echo SCRIPT3: wrong command line>> VARNO.LOG
goto done
:failed3
echo SCRIPT3: FAILED, see above>> VARNO.LOG

:done
echo Nightly conversion ended>> VARNO.LOG
