# hvdialog: the folder browse dialog library
