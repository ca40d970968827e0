Attribute VB_Name = "FlatCsvLib"
' flatcsv.bas -- the flatcsv library's three functions for VBA (Access, Excel, Word: 32-bit and
' 64-bit Office) and VB6.
'
' The Declare statements are those of flatcsv.h: the same names and argument order, four strings
' passed ByVal (VBA hands each one to the library as an 8-bit string in the ANSI code page), and
' the Long result, 0 when the conversion ran and 1 when it did not. Each names its entry point in
' an Alias, which the editor never changes: it changes the letter case of a declared name to match
' any other use of that name in the project, and the DLL's names are case-sensitive.
'
' Which DLL: 64-bit Office loads the x64 flatcsv.dll. 32-bit Office and VB6 load
' flatcsv_stdcall.dll, the 32-bit DLL whose functions use the __stdcall convention that a 32-bit
' Declare calls; the 32-bit flatcsv.dll uses the C convention and cannot be declared here. Windows
' looks for the DLL in the host program's folder, the current folder, the system folders and PATH:
' put it in a folder on PATH, or see README.md.
'
' The wrappers ConvertSep, ConvertCsv and ConvertCsvNumbered raise a VBA error naming the
' arguments when the library answers 1, so that a failed conversion cannot pass unnoticed.
Option Explicit

#If VBA7 Then
  #If Win64 Then
Public Declare PtrSafe Function flatsep Lib "flatcsv.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv Lib "flatcsv.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsvcpt Lib "flatcsv.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
  #Else
Public Declare PtrSafe Function flatsep Lib "flatcsv_stdcall.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv Lib "flatcsv_stdcall.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsvcpt Lib "flatcsv_stdcall.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
  #End If
#Else
Public Declare Function flatsep Lib "flatcsv_stdcall.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare Function flatcsv Lib "flatcsv_stdcall.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare Function flatcsvcpt Lib "flatcsv_stdcall.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
#End If

' The error number that the wrappers raise when the library answers 1.
Public Const FLATCSV_FAILED As Long = vbObjectError + 1100
' The error number for an argument that the library cannot be given as it is.
Public Const FLATCSV_BAD_ARGUMENT As Long = vbObjectError + 1101

' The wrappers' names for the four arguments, in the C functions' order.
Private Const SEP_NAMES As String = "data|output|separator|layout"
Private Const CSV_NAMES As String = "data|file name|folder|layout"

' flatsep: converts Data into Output with Separator between the fields, as Layout cuts each line;
' writes no schema.ini.
Public Sub ConvertSep(ByVal Data As String, ByVal Output As String, ByVal Separator As String, ByVal Layout As String)
  CheckArguments "flatsep", SEP_NAMES, Data, Output, Separator, Layout
  Finish "flatsep", SEP_NAMES, flatsep(Data, Output, Separator, Layout), Data, Output, Separator, Layout
End Sub

' flatcsv: converts Data into the semicolon file FileName in Folder and rewrites schema.ini there
' to describe it.
Public Sub ConvertCsv(ByVal Data As String, ByVal FileName As String, ByVal Folder As String, ByVal Layout As String)
  CheckArguments "flatcsv", CSV_NAMES, Data, FileName, Folder, Layout
  Finish "flatcsv", CSV_NAMES, flatcsv(Data, FileName, Folder, Layout), Data, FileName, Folder, Layout
End Sub

' flatcsvcpt: as ConvertCsv, with the record number 1, 2, 3, ... as a first column CPTENR.
Public Sub ConvertCsvNumbered(ByVal Data As String, ByVal FileName As String, ByVal Folder As String, ByVal Layout As String)
  CheckArguments "flatcsvcpt", CSV_NAMES, Data, FileName, Folder, Layout
  Finish "flatcsvcpt", CSV_NAMES, flatcsvcpt(Data, FileName, Folder, Layout), Data, FileName, Folder, Layout
End Sub

' Raises FLATCSV_BAD_ARGUMENT, before the library is called, for an argument that would reach it
' as another string than the one given.
Private Sub CheckArguments(ByVal FunctionName As String, ByVal Names As String, ByRef A As String, ByRef B As String, ByRef C As String, ByRef D As String)
  Dim Name() As String
  Name = Split(Names, "|")
  CheckArgument FunctionName, Name(0), A
  CheckArgument FunctionName, Name(1), B
  CheckArgument FunctionName, Name(2), C
  CheckArgument FunctionName, Name(3), D
End Sub

Private Sub CheckArgument(ByVal FunctionName As String, ByVal Name As String, ByRef Value As String)
  ' vbNullString reaches the library as a null pointer.
  If StrPtr(Value) = 0 Then
    Err.Raise FLATCSV_BAD_ARGUMENT, FunctionName, FunctionName & ": the " & Name & " is vbNullString"
  End If
  ' The library reads a string only up to its first NUL character.
  If InStr(Value, vbNullChar) > 0 Then
    Err.Raise FLATCSV_BAD_ARGUMENT, FunctionName, FunctionName & ": the " & Name & " holds a NUL character"
  End If
  ' A character that the ANSI code page cannot hold would reach the library as "?" or a
  ' look-alike, and name another file: the string must convert there and back unchanged.
  If StrConv(StrConv(Value, vbFromUnicode), vbUnicode) <> Value Then
    Err.Raise FLATCSV_BAD_ARGUMENT, FunctionName, FunctionName & ": the " & Name & " '" & Value & "' holds a character that the ANSI code page cannot hold"
  End If
End Sub

' Raises FLATCSV_FAILED, naming the arguments, when the library did not answer 0.
Private Sub Finish(ByVal FunctionName As String, ByVal Names As String, ByVal Result As Long, ByVal A As String, ByVal B As String, ByVal C As String, ByVal D As String)
  If Result = 0 Then Exit Sub
  Dim Name() As String
  Name = Split(Names, "|")
  Err.Raise FLATCSV_FAILED, FunctionName, FunctionName & " returned " & Result & ": " & _
    Name(0) & " '" & A & "', " & Name(1) & " '" & B & "', " & Name(2) & " '" & C & "', " & Name(3) & " '" & D & "'"
End Sub
