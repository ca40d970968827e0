Attribute VB_Name = "FlatCsvExample"
' A host in VBA (Access, Excel, Word) or VB6, as a business application calls the library: it
' converts the example's data file into a semicolon file with schema.ini beside it and reports the
' result. Import bindings/vba/flatcsv.bas (the module FlatCsvLib) into the same project, copy
' customers.dat and customers.layout into a folder, and run ConvertCustomers with that folder (in
' the Immediate window: ConvertCustomers "C:\flatcsv\examples").
Option Explicit

Public Sub ConvertCustomers(Optional ByVal Folder As String)
  If Len(Folder) = 0 Then Folder = CurDir$
  On Error GoTo Failed
  ConvertCsv Folder & "\customers.dat", "CUSTOMERS.CSV", Folder, Folder & "\customers.layout"
  MsgBox "flatcsv converted customers.dat into " & Folder & "\CUSTOMERS.CSV", vbInformation, "flatcsv"
  Exit Sub
Failed:
  ' Err.Number is FLATCSV_FAILED when the library answered 1, FLATCSV_BAD_ARGUMENT for an
  ' argument it cannot be given, and 53 (file not found) when Windows cannot find the DLL.
  MsgBox "Error " & Err.Number & ": " & Err.Description, vbExclamation, "flatcsv"
End Sub
