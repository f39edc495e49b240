# tests of the folder browse dialog
