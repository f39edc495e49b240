# hvwindow and the HVSaveGameOpt program
