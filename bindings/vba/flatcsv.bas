Attribute VB_Name = "FlatCsvLib"
' flatcsv.bas -- the flatcsv library's functions for VBA (Access, Excel, Word: 32-bit and 64-bit
' Office) and VB6.
'
' The Declare statements are those of flatcsv.h: the same names and argument order and the Long
' result (0 when the conversion ran, 1 when it did not, 2 for flatcsv_convert's malformed
' options). The 8-bit functions take their strings ByVal As String, which VBA hands to the library
' as 8-bit strings in the ANSI code page; their UTF-16 twins (flatsepW, flatcsvW, flatcsvcptW,
' flatcsv_convertW, flatcsv_convert_causeW) take pointers, passed with StrPtr, to the VBA strings
' themselves, so that any string reaches the file system. flatcsv_convert_cause and its twin also
' fill a FlatCsvCause, passed ByRef: the cause as data. Each Declare names its entry point in an
' Alias, which the editor never changes: it changes the letter case of a declared name to match
' any other use of that name in the project, and the DLL's names are case-sensitive.
'
' Which DLL: 64-bit Office loads the x64 flatcsv.dll. 32-bit Office and VB6 load
' flatcsv_stdcall.dll, the 32-bit DLL whose functions use the __stdcall convention that a 32-bit
' Declare calls; the 32-bit flatcsv.dll uses the C convention and cannot be declared here. Windows
' looks for the DLL in the host program's folder, the current folder, the system folders and PATH:
' put it in a folder on PATH, or see README.md.
'
' The wrappers ConvertSep, ConvertCsv, ConvertCsvNumbered and ConvertFile call the UTF-16
' functions and raise a VBA error naming the arguments when the conversion did not run, so that a
' failed conversion cannot pass unnoticed.
Option Explicit

' flatcsv_cause (flatcsv.h, THE CAUSE AS DATA): what a call came to, as numbers. Code is one of the
' FLATCSV_ codes below, File, OtherFile and WarningFile one of the FLATCSV_FILE_ files. The three
' counts are 64-bit integers, for which 32-bit VBA has no type: a Currency holds the same eight
' bytes, and its value times 10000 is the count (CDec(Cause.LineNumber) * 10000). Eight Longs, then
' the counts at offset 32: the same layout on 32-bit and 64-bit Office.
Public Type FlatCsvCause
  Code As Long
  File As Long
  SystemError As Long
  OtherFile As Long
  Column As Long
  Warning As Long
  WarningFile As Long
  WarningSystemError As Long
  LineNumber As Currency
  Offset As Currency
  Replaced As Currency
End Type

' flatcsv_piece (flatcsv.h, PIECES): a piece of the data, which flatcsv_piece_of and
' flatcsv_stream_count fill. The header's start and end (End is a VBA keyword) are StartByte and
' EndByte; the three 64-bit counts are Currency, as FlatCsvCause's are (CDec(Piece.Lines) * 10000
' is the count). Three counts, then two Longs: 32 bytes, the same layout on 32-bit and 64-bit
' Office.
Public Type FlatCsvPiece
  StartByte As Currency
  EndByte As Currency
  Lines As Currency
  CtrlZ As Long
  Counted As Long
End Type

' The codes of FlatCsvCause.Code and .Warning, as flatcsv.h numbers them. flatcsv.h's
' FLATCSV_BAD_OPTIONS is FLATCSV_BAD_OPTIONS_CODE here: FLATCSV_BAD_OPTIONS is the error number
' that ConvertFile raises for result 2.
Public Const FLATCSV_OK As Long = 0
Public Const FLATCSV_NULL_ARGUMENT As Long = 1
Public Const FLATCSV_BAD_OPTIONS_CODE As Long = 2
Public Const FLATCSV_OPEN_FAILED As Long = 3
Public Const FLATCSV_READ_FAILED As Long = 4
Public Const FLATCSV_WRITE_FAILED As Long = 5
Public Const FLATCSV_SAME_FILE As Long = 6
Public Const FLATCSV_TOO_MANY_COLUMNS As Long = 7
Public Const FLATCSV_BAD_SECTION As Long = 8
Public Const FLATCSV_UNDECODABLE As Long = 9
Public Const FLATCSV_CUT_CHARACTER As Long = 10
Public Const FLATCSV_OUT_OF_MEMORY As Long = 11
Public Const FLATCSV_INTERNAL_ERROR As Long = 12
Public Const FLATCSV_NAME_NOT_UTF8 As Long = 13
Public Const FLATCSV_WRITE_REFUSED As Long = 14
Public Const FLATCSV_STREAM_FINISHED As Long = 15
Public Const FLATCSV_BAD_LAYOUT As Long = 16
Public Const FLATCSV_BAD_NUMBER As Long = 17
Public Const FLATCSV_BAD_RECORD_WORD As Long = 18
' The files of FlatCsvCause.File, .OtherFile and .WarningFile.
Public Const FLATCSV_FILE_NONE As Long = 0
Public Const FLATCSV_FILE_LAYOUT As Long = 1
Public Const FLATCSV_FILE_DATA As Long = 2
Public Const FLATCSV_FILE_OUTPUT As Long = 3
Public Const FLATCSV_FILE_SCHEMA As Long = 4
' The bits of flatcsv_stream_count's where: the bytes begin the data, end it.
Public Const FLATCSV_DATA_START As Long = 1
Public Const FLATCSV_DATA_END As Long = 2

' The conversion object and the pieces (flatcsv.h, THE CONVERSION AS A STREAM, PIECES): the
' object is a handle (LongPtr; Long in VB6) from flatcsv_stream_new, freed by flatcsv_stream_free.
' The data, and a layout's text, go by address with their size: VarPtr(Bytes(0)), UBound - LBound
' + 1. The write function is AddressOf a Public Function of a standard module, of the form
'   Public Function WriteOut(ByVal Context As LongPtr, ByVal Data As LongPtr, ByVal Size As LongPtr) As Long
' (Long for LongPtr in VB6), which the library calls inside flatcsv_stream_feed and
' flatcsv_stream_finish with Size bytes at Data; it answers 0 when it took them, and must let no
' error out (On Error: answer 1, which stops the conversion). 32-bit VBA's functions use __stdcall,
' the convention of flatcsv_stream_new in flatcsv_stdcall.dll. A 64-bit offset or length by value
' (flatcsv_stream_piece_start's, flatcsv_piece_of's) is a Currency ByVal, which passes the same
' eight bytes: CCur(CDec(N) / 10000) passes N; a Currency ByRef receives one.
#If VBA7 Then
  #If Win64 Then
Public Declare PtrSafe Function flatsep Lib "flatcsv.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv Lib "flatcsv.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsvcpt Lib "flatcsv.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv_convert Lib "flatcsv.dll" Alias "flatcsv_convert" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatsepW Lib "flatcsv.dll" Alias "flatsepW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsvW Lib "flatcsv.dll" Alias "flatcsvW" (ByVal input_path As LongPtr, ByVal file_name As LongPtr, ByVal directory As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsvcptW Lib "flatcsv.dll" Alias "flatcsvcptW" (ByVal input_path As LongPtr, ByVal file_name As LongPtr, ByVal directory As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_convertW Lib "flatcsv.dll" Alias "flatcsv_convertW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr, ByVal options As LongPtr, ByVal message As LongPtr, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_convert_cause Lib "flatcsv.dll" Alias "flatcsv_convert_cause" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_convert_causeW Lib "flatcsv.dll" Alias "flatcsv_convert_causeW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr, ByVal options As LongPtr, ByVal message As LongPtr, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_new Lib "flatcsv.dll" Alias "flatcsv_stream_new" (ByVal layout_path As String, ByVal separator As String, ByVal options As String, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_new_layout Lib "flatcsv.dll" Alias "flatcsv_stream_new_layout" (ByVal layout As LongPtr, ByVal layout_size As LongPtr, ByVal separator As String, ByVal options As String, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_feed Lib "flatcsv.dll" Alias "flatcsv_stream_feed" (ByVal stream As LongPtr, ByVal data As LongPtr, ByVal size As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_stream_finish Lib "flatcsv.dll" Alias "flatcsv_stream_finish" (ByVal stream As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_stream_message Lib "flatcsv.dll" Alias "flatcsv_stream_message" (ByVal stream As LongPtr, ByVal message As String, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_stream_cause Lib "flatcsv.dll" Alias "flatcsv_stream_cause" (ByVal stream As LongPtr, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_count Lib "flatcsv.dll" Alias "flatcsv_stream_count" (ByVal stream As LongPtr, ByVal data As LongPtr, ByVal size As LongPtr, ByVal where As Long, ByRef piece As FlatCsvPiece) As Long
Public Declare PtrSafe Function flatcsv_stream_piece_start Lib "flatcsv.dll" Alias "flatcsv_stream_piece_start" (ByVal stream As LongPtr, ByVal offset As Currency, ByVal data As LongPtr, ByVal size As LongPtr, ByRef start As Currency) As Long
Public Declare PtrSafe Sub flatcsv_stream_free Lib "flatcsv.dll" Alias "flatcsv_stream_free" (ByVal stream As LongPtr)
Public Declare PtrSafe Function flatcsv_piece_of Lib "flatcsv.dll" Alias "flatcsv_piece_of" (ByVal data_path As String, ByVal options As String, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_newW Lib "flatcsv.dll" Alias "flatcsv_stream_newW" (ByVal layout_path As LongPtr, ByVal separator As LongPtr, ByVal options As LongPtr, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_new_layoutW Lib "flatcsv.dll" Alias "flatcsv_stream_new_layoutW" (ByVal layout As LongPtr, ByVal layout_size As LongPtr, ByVal separator As LongPtr, ByVal options As LongPtr, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_messageW Lib "flatcsv.dll" Alias "flatcsv_stream_messageW" (ByVal stream As LongPtr, ByVal message As LongPtr, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_piece_ofW Lib "flatcsv.dll" Alias "flatcsv_piece_ofW" (ByVal data_path As LongPtr, ByVal options As LongPtr, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As LongPtr, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
  #Else
Public Declare PtrSafe Function flatsep Lib "flatcsv_stdcall.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv Lib "flatcsv_stdcall.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsvcpt Lib "flatcsv_stdcall.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare PtrSafe Function flatcsv_convert Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatsepW Lib "flatcsv_stdcall.dll" Alias "flatsepW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsvW Lib "flatcsv_stdcall.dll" Alias "flatcsvW" (ByVal input_path As LongPtr, ByVal file_name As LongPtr, ByVal directory As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsvcptW Lib "flatcsv_stdcall.dll" Alias "flatcsvcptW" (ByVal input_path As LongPtr, ByVal file_name As LongPtr, ByVal directory As LongPtr, ByVal layout_path As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_convertW Lib "flatcsv_stdcall.dll" Alias "flatcsv_convertW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr, ByVal options As LongPtr, ByVal message As LongPtr, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_convert_cause Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert_cause" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_convert_causeW Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert_causeW" (ByVal input_path As LongPtr, ByVal output_path As LongPtr, ByVal separator As LongPtr, ByVal layout_path As LongPtr, ByVal options As LongPtr, ByVal message As LongPtr, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_new Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new" (ByVal layout_path As String, ByVal separator As String, ByVal options As String, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_new_layout Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new_layout" (ByVal layout As LongPtr, ByVal layout_size As LongPtr, ByVal separator As String, ByVal options As String, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_feed Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_feed" (ByVal stream As LongPtr, ByVal data As LongPtr, ByVal size As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_stream_finish Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_finish" (ByVal stream As LongPtr) As Long
Public Declare PtrSafe Function flatcsv_stream_message Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_message" (ByVal stream As LongPtr, ByVal message As String, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_stream_cause Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_cause" (ByVal stream As LongPtr, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_count Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_count" (ByVal stream As LongPtr, ByVal data As LongPtr, ByVal size As LongPtr, ByVal where As Long, ByRef piece As FlatCsvPiece) As Long
Public Declare PtrSafe Function flatcsv_stream_piece_start Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_piece_start" (ByVal stream As LongPtr, ByVal offset As Currency, ByVal data As LongPtr, ByVal size As LongPtr, ByRef start As Currency) As Long
Public Declare PtrSafe Sub flatcsv_stream_free Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_free" (ByVal stream As LongPtr)
Public Declare PtrSafe Function flatcsv_piece_of Lib "flatcsv_stdcall.dll" Alias "flatcsv_piece_of" (ByVal data_path As String, ByVal options As String, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare PtrSafe Function flatcsv_stream_newW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_newW" (ByVal layout_path As LongPtr, ByVal separator As LongPtr, ByVal options As LongPtr, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_new_layoutW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new_layoutW" (ByVal layout As LongPtr, ByVal layout_size As LongPtr, ByVal separator As LongPtr, ByVal options As LongPtr, ByVal write_function As LongPtr, ByVal context As LongPtr) As LongPtr
Public Declare PtrSafe Function flatcsv_stream_messageW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_messageW" (ByVal stream As LongPtr, ByVal message As LongPtr, ByVal message_size As Long) As Long
Public Declare PtrSafe Function flatcsv_piece_ofW Lib "flatcsv_stdcall.dll" Alias "flatcsv_piece_ofW" (ByVal data_path As LongPtr, ByVal options As LongPtr, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As LongPtr, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
  #End If
#Else
Public Declare Function flatsep Lib "flatcsv_stdcall.dll" Alias "flatsep" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String) As Long
Public Declare Function flatcsv Lib "flatcsv_stdcall.dll" Alias "flatcsv" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare Function flatcsvcpt Lib "flatcsv_stdcall.dll" Alias "flatcsvcpt" (ByVal input_path As String, ByVal file_name As String, ByVal directory As String, ByVal layout_path As String) As Long
Public Declare Function flatcsv_convert Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long) As Long
Public Declare Function flatsepW Lib "flatcsv_stdcall.dll" Alias "flatsepW" (ByVal input_path As Long, ByVal output_path As Long, ByVal separator As Long, ByVal layout_path As Long) As Long
Public Declare Function flatcsvW Lib "flatcsv_stdcall.dll" Alias "flatcsvW" (ByVal input_path As Long, ByVal file_name As Long, ByVal directory As Long, ByVal layout_path As Long) As Long
Public Declare Function flatcsvcptW Lib "flatcsv_stdcall.dll" Alias "flatcsvcptW" (ByVal input_path As Long, ByVal file_name As Long, ByVal directory As Long, ByVal layout_path As Long) As Long
Public Declare Function flatcsv_convertW Lib "flatcsv_stdcall.dll" Alias "flatcsv_convertW" (ByVal input_path As Long, ByVal output_path As Long, ByVal separator As Long, ByVal layout_path As Long, ByVal options As Long, ByVal message As Long, ByVal message_size As Long) As Long
Public Declare Function flatcsv_convert_cause Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert_cause" (ByVal input_path As String, ByVal output_path As String, ByVal separator As String, ByVal layout_path As String, ByVal options As String, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare Function flatcsv_convert_causeW Lib "flatcsv_stdcall.dll" Alias "flatcsv_convert_causeW" (ByVal input_path As Long, ByVal output_path As Long, ByVal separator As Long, ByVal layout_path As Long, ByVal options As Long, ByVal message As Long, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare Function flatcsv_stream_new Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new" (ByVal layout_path As String, ByVal separator As String, ByVal options As String, ByVal write_function As Long, ByVal context As Long) As Long
Public Declare Function flatcsv_stream_new_layout Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new_layout" (ByVal layout As Long, ByVal layout_size As Long, ByVal separator As String, ByVal options As String, ByVal write_function As Long, ByVal context As Long) As Long
Public Declare Function flatcsv_stream_feed Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_feed" (ByVal stream As Long, ByVal data As Long, ByVal size As Long) As Long
Public Declare Function flatcsv_stream_finish Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_finish" (ByVal stream As Long) As Long
Public Declare Function flatcsv_stream_message Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_message" (ByVal stream As Long, ByVal message As String, ByVal message_size As Long) As Long
Public Declare Function flatcsv_stream_cause Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_cause" (ByVal stream As Long, ByRef cause As FlatCsvCause) As Long
Public Declare Function flatcsv_stream_count Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_count" (ByVal stream As Long, ByVal data As Long, ByVal size As Long, ByVal where As Long, ByRef piece As FlatCsvPiece) As Long
Public Declare Function flatcsv_stream_piece_start Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_piece_start" (ByVal stream As Long, ByVal offset As Currency, ByVal data As Long, ByVal size As Long, ByRef start As Currency) As Long
Public Declare Sub flatcsv_stream_free Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_free" (ByVal stream As Long)
Public Declare Function flatcsv_piece_of Lib "flatcsv_stdcall.dll" Alias "flatcsv_piece_of" (ByVal data_path As String, ByVal options As String, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As String, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
Public Declare Function flatcsv_stream_newW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_newW" (ByVal layout_path As Long, ByVal separator As Long, ByVal options As Long, ByVal write_function As Long, ByVal context As Long) As Long
Public Declare Function flatcsv_stream_new_layoutW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_new_layoutW" (ByVal layout As Long, ByVal layout_size As Long, ByVal separator As Long, ByVal options As Long, ByVal write_function As Long, ByVal context As Long) As Long
Public Declare Function flatcsv_stream_messageW Lib "flatcsv_stdcall.dll" Alias "flatcsv_stream_messageW" (ByVal stream As Long, ByVal message As Long, ByVal message_size As Long) As Long
Public Declare Function flatcsv_piece_ofW Lib "flatcsv_stdcall.dll" Alias "flatcsv_piece_ofW" (ByVal data_path As Long, ByVal options As Long, ByVal offset As Currency, ByVal length As Currency, ByVal count As Long, ByRef piece As FlatCsvPiece, ByVal message As Long, ByVal message_size As Long, ByRef cause As FlatCsvCause) As Long
#End If

' The error number that the wrappers raise when the library answers 1.
Public Const FLATCSV_FAILED As Long = vbObjectError + 1100
' The error number for an argument that the library cannot be given as it is.
Public Const FLATCSV_BAD_ARGUMENT As Long = vbObjectError + 1101
' The error number that ConvertFile raises when the library answers 2: the options are malformed,
' or ask for what the separator cannot give.
Public Const FLATCSV_BAD_OPTIONS As Long = vbObjectError + 1102

' The wrappers' names for the four arguments, in the C functions' order.
Private Const SEP_NAMES As String = "data|output|separator|layout"
Private Const CSV_NAMES As String = "data|file name|folder|layout"

' The characters of flatcsv_convertW's message buffer: room for a line that names two paths of
' the longest length Windows allows, each with its control characters escaped.
Private Const MESSAGE_SIZE As Long = 65536

' flatsep: converts Data into Output with Separator between the fields, as Layout cuts each line;
' writes no schema.ini.
Public Sub ConvertSep(ByVal Data As String, ByVal Output As String, ByVal Separator As String, ByVal Layout As String)
  CheckArguments "flatsep", SEP_NAMES, Data, Output, Separator, Layout
  Finish "flatsep", SEP_NAMES, flatsepW(StrPtr(Data), StrPtr(Output), StrPtr(Separator), StrPtr(Layout)), Data, Output, Separator, Layout
End Sub

' flatcsv: converts Data into the semicolon file FileName in Folder and rewrites schema.ini there
' to describe it.
Public Sub ConvertCsv(ByVal Data As String, ByVal FileName As String, ByVal Folder As String, ByVal Layout As String)
  CheckArguments "flatcsv", CSV_NAMES, Data, FileName, Folder, Layout
  Finish "flatcsv", CSV_NAMES, flatcsvW(StrPtr(Data), StrPtr(FileName), StrPtr(Folder), StrPtr(Layout)), Data, FileName, Folder, Layout
End Sub

' flatcsvcpt: as ConvertCsv, with the record number 1, 2, 3, ... as a first column CPTENR.
Public Sub ConvertCsvNumbered(ByVal Data As String, ByVal FileName As String, ByVal Folder As String, ByVal Layout As String)
  CheckArguments "flatcsvcpt", CSV_NAMES, Data, FileName, Folder, Layout
  Finish "flatcsvcpt", CSV_NAMES, flatcsvcptW(StrPtr(Data), StrPtr(FileName), StrPtr(Folder), StrPtr(Layout)), Data, FileName, Folder, Layout
End Sub

' flatcsv_convert: converts Data into Output with Separator between the fields, shaped by Options,
' the option words joined by commas ("" for none: then it is ConvertSep; "header,trim,quote",
' "schema", ...: flatcsv.h lists them). Returns "" after a clean run, or the library's warning (the
' conversion ran, and schema.ini was not written). Raises FLATCSV_FAILED with the library's cause
' when the conversion did not run, and FLATCSV_BAD_OPTIONS when the library refuses the options.
Public Function ConvertFile(ByVal Data As String, ByVal Output As String, ByVal Separator As String, ByVal Layout As String, Optional ByVal Options As String = "") As String
  CheckArguments "flatcsv_convert", SEP_NAMES, Data, Output, Separator, Layout
  ' vbNullString means no options, as "" does; a NUL would end the words early.
  If InStr(Options, vbNullChar) > 0 Then
    Err.Raise FLATCSV_BAD_ARGUMENT, "flatcsv_convert", "flatcsv_convert: the options hold a NUL character"
  End If
  Dim Message As String
  Dim Result As Long
  Dim Ending As Long
  Message = String$(MESSAGE_SIZE, vbNullChar)
  Result = flatcsv_convertW(StrPtr(Data), StrPtr(Output), StrPtr(Separator), StrPtr(Layout), StrPtr(Options), StrPtr(Message), Len(Message))
  ' The library ends its line with a NUL inside the buffer.
  Ending = InStr(Message, vbNullChar)
  If Ending > 0 Then Message = Left$(Message, Ending - 1)
  If Result = 0 Then
    ConvertFile = Message
    Exit Function
  End If
  Dim Described As String
  Described = "data '" & Data & "', output '" & Output & "', separator '" & Separator & "', layout '" & Layout & "', options '" & Options & "'"
  If Result = 2 Then
    Err.Raise FLATCSV_BAD_OPTIONS, "flatcsv_convert", "flatcsv_convert returned 2: " & Message & " (" & Described & ")"
  End If
  Err.Raise FLATCSV_FAILED, "flatcsv_convert", "flatcsv_convert returned " & Result & ": " & Message & " (" & Described & ")"
End Function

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
End Sub

' Raises FLATCSV_FAILED, naming the arguments, when the library did not answer 0.
Private Sub Finish(ByVal FunctionName As String, ByVal Names As String, ByVal Result As Long, ByVal A As String, ByVal B As String, ByVal C As String, ByVal D As String)
  If Result = 0 Then Exit Sub
  Dim Name() As String
  Name = Split(Names, "|")
  Err.Raise FLATCSV_FAILED, FunctionName, FunctionName & " returned " & Result & ": " & _
    Name(0) & " '" & A & "', " & Name(1) & " '" & B & "', " & Name(2) & " '" & C & "', " & Name(3) & " '" & D & "'"
End Sub
