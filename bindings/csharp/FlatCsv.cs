// FlatCsv.cs -- the flatcsv library's functions for C# (.NET Framework, .NET, Mono).
//
// Native declares the C functions exactly as flatcsv.h does: the same names, the same argument
// order, 8-bit strings in, an int out, the C calling convention; and, for Windows, the UTF-16
// twins of the DLL. FlatCsvCause is flatcsv.h's flatcsv_cause. Converter wraps them: it returns
// when the conversion ran and throws when it did not, so that a result of 1 cannot pass
// unnoticed.
//
// StreamConverter wraps the conversion object (flatcsv_stream_*): the data from a Stream, or from
// memory a part at a time, the output into a Stream.
//
// The library is loaded by the name "flatcsv": flatcsv.dll on Windows (the 32-bit one for a
// 32-bit process, the x64 one for a 64-bit process), libflatcsv.so on Linux (see README.md for
// libflatcsv.so.1 alone).
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;

namespace FlatCsv
{
    /// <summary>What a call came to, with flatcsv.h's numbers (FLATCSV_OK,
    /// FLATCSV_OPEN_FAILED, ...). A newer library may give a number that has no name
    /// here.</summary>
    public enum FlatCsvCode
    {
        Ok = 0,
        NullArgument = 1,
        BadOptions = 2,
        OpenFailed = 3,
        ReadFailed = 4,
        WriteFailed = 5,
        SameFile = 6,
        TooManyColumns = 7,
        BadSection = 8,
        Undecodable = 9,
        CutCharacter = 10,
        OutOfMemory = 11,
        InternalError = 12,
        NameNotUtf8 = 13,
        WriteRefused = 14,
        StreamFinished = 15,
        BadLayout = 16,
        BadNumber = 17,
        BadRecordWord = 18,
    }

    /// <summary>The files of a call, with flatcsv.h's numbers (FLATCSV_FILE_NONE, ...).</summary>
    public enum FlatCsvFile
    {
        None = 0,
        Layout = 1,
        Data = 2,
        Output = 3,
        Schema = 4,
    }

    /// <summary>flatcsv_cause (flatcsv.h, THE CAUSE AS DATA): the cause of a call as data,
    /// which flatcsv_convert_cause fills. Eight ints, then three 64-bit counts: 56 bytes, one
    /// layout in 32-bit and 64-bit processes.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FlatCsvCause
    {
        /// <summary>Ok when the conversion ran; else why it did not.</summary>
        public FlatCsvCode Code;
        /// <summary>The file that Code is about.</summary>
        public FlatCsvFile File;
        /// <summary>The system's error number: errno on Linux, GetLastError() on Windows; 0 for
        /// none.</summary>
        public int SystemError;
        /// <summary>SameFile: the file that File would have overwritten.</summary>
        public FlatCsvFile OtherFile;
        /// <summary>The column of a line that cannot be converted, from 1.</summary>
        public int Column;
        /// <summary>Ok, or why schema.ini was not written.</summary>
        public FlatCsvCode Warning;
        /// <summary>The file that Warning is about: Schema.</summary>
        public FlatCsvFile WarningFile;
        /// <summary>The system's error number behind Warning; 0 for none.</summary>
        public int WarningSystemError;
        /// <summary>The number of a line that cannot be converted, from 1 (TooManyColumns: the
        /// layout's column lines).</summary>
        public ulong Line;
        /// <summary>The offset in that line of the byte at fault, from 0.</summary>
        public ulong Offset;
        /// <summary>The U+FFFDs written for bytes that no character stands for.</summary>
        public ulong Replaced;
    }

    /// <summary>flatcsv_piece (flatcsv.h, PIECES): a piece of the data, which flatcsv_piece_of
    /// and flatcsv_stream_count fill. Three 64-bit counts, then two ints: 32 bytes, one layout in
    /// 32-bit and 64-bit processes.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FlatCsvPiece
    {
        /// <summary>Its first byte in the data.</summary>
        public ulong Start;
        /// <summary>Just past its last byte: where the next piece starts.</summary>
        public ulong End;
        /// <summary>Its lines, where counted.</summary>
        public ulong Lines;
        /// <summary>Where counted: 1 when a Ctrl-Z ends the data inside it.</summary>
        public int CtrlZ;
        /// <summary>1 when Lines and CtrlZ are set.</summary>
        public int Counted;
    }

    /// <summary>flatcsv_write_function: receives the conversion object's output, size bytes at
    /// data (valid during the call), and returns 0 when it took them; any other value stops the
    /// conversion. The C calling convention, that of flatcsv.dll and libflatcsv.so. The delegate
    /// must stay alive (a field of an object that outlives the conversion object) for as long as
    /// the library may call it: until flatcsv_stream_free.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int FlatCsvWriteFunction(IntPtr context, IntPtr data, UIntPtr size);

    /// <summary>The C functions of flatcsv.h, as they are: 0 when the conversion ran, 1 when it
    /// did not. Strings go out in the ANSI code page; a character that the code page cannot hold
    /// throws ArgumentException (on Windows) rather than reaching the library as '?'.</summary>
    public static class Native
    {
        public const string Library = "flatcsv";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatsep(string input_path, string output_path, string separator,
                                         string layout_path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatcsv(string input_path, string file_name, string directory,
                                         string layout_path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatcsvcpt(string input_path, string file_name, string directory,
                                            string layout_path);

        /// <summary>The conversion with option words; message receives one NUL-terminated line
        /// of UTF-8 (the warning, or the cause of a failure), cut to message_size bytes. Answers
        /// 0, 1, or 2 for malformed options.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatcsv_convert(string input_path, string output_path,
                                                 string separator, string layout_path,
                                                 string options, [Out] byte[] message,
                                                 int message_size);

        /// <summary>flatcsv_convert, that also fills cause with the cause as data (version
        /// 1.2.0).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatcsv_convert_cause(string input_path, string output_path,
                                                       string separator, string layout_path,
                                                       string options, [Out] byte[] message,
                                                       int message_size, out FlatCsvCause cause);

        // The UTF-16 twins, exported by flatcsv.dll only: Windows paths of any characters and
        // any length. message_size counts UTF-16 units.

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatsepW")]
        public static extern int flatsepW(string input_path, string output_path, string separator,
                                          string layout_path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsvW")]
        public static extern int flatcsvW(string input_path, string file_name, string directory,
                                          string layout_path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsvcptW")]
        public static extern int flatcsvcptW(string input_path, string file_name,
                                             string directory, string layout_path);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsv_convertW")]
        public static extern int flatcsv_convertW(string input_path, string output_path,
                                                  string separator, string layout_path,
                                                  string options, [Out] char[] message,
                                                  int message_size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsv_convert_causeW")]
        public static extern int flatcsv_convert_causeW(string input_path, string output_path,
                                                        string separator, string layout_path,
                                                        string options, [Out] char[] message,
                                                        int message_size, out FlatCsvCause cause);

        // The conversion object and the pieces (flatcsv.h, THE CONVERSION AS A STREAM, PIECES).
        // The object is an IntPtr; bytes go by address (IntPtr) with their size.

        /// <summary>A conversion object from the layout file at layout_path; IntPtr.Zero only
        /// when memory runs out. One that cannot convert (a layout that cannot be read, malformed
        /// options) answers 1 or 2 to every call, and flatcsv_stream_message says why.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern IntPtr flatcsv_stream_new(string layout_path, string separator,
                                                       string options, FlatCsvWriteFunction write,
                                                       IntPtr context);

        /// <summary>The same from the layout file's text, layout_size bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern IntPtr flatcsv_stream_new_layout(byte[] layout, UIntPtr layout_size,
                                                              string separator, string options,
                                                              FlatCsvWriteFunction write,
                                                              IntPtr context);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_feed(IntPtr stream, IntPtr data, UIntPtr size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_finish(IntPtr stream);

        /// <summary>The object's state (0, 1 failed, 2 malformed options), and in message its
        /// cause or warning, UTF-8.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_message(IntPtr stream, [Out] byte[] message,
                                                        int message_size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_cause(IntPtr stream, out FlatCsvCause cause);

        /// <summary>The lines of size bytes at data (where: 1 they begin the data, 2 they end
        /// it), counted with the object's options.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_count(IntPtr stream, IntPtr data, UIntPtr size,
                                                      int where, out FlatCsvPiece piece);

        /// <summary>Where the piece that begins at offset starts, from the data's bytes from
        /// offset - 1 on: 1 (start set), 0 (no line end in them), -1.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int flatcsv_stream_piece_start(IntPtr stream, ulong offset,
                                                            IntPtr data, UIntPtr size,
                                                            out ulong start);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void flatcsv_stream_free(IntPtr stream);

        /// <summary>The piece of the data file that begins at offset and holds length bytes,
        /// its lines counted where count is not 0: 0, 1 (message says why), 2.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int flatcsv_piece_of(string data_path, string options, ulong offset,
                                                  ulong length, int count, out FlatCsvPiece piece,
                                                  [Out] byte[] message, int message_size,
                                                  out FlatCsvCause cause);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsv_stream_newW")]
        public static extern IntPtr flatcsv_stream_newW(string layout_path, string separator,
                                                        string options, FlatCsvWriteFunction write,
                                                        IntPtr context);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsv_stream_new_layoutW")]
        public static extern IntPtr flatcsv_stream_new_layoutW(byte[] layout,
                                                               UIntPtr layout_size,
                                                               string separator, string options,
                                                               FlatCsvWriteFunction write,
                                                               IntPtr context);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   EntryPoint = "flatcsv_stream_messageW")]
        public static extern int flatcsv_stream_messageW(IntPtr stream, [Out] char[] message,
                                                         int message_size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, EntryPoint = "flatcsv_piece_ofW")]
        public static extern int flatcsv_piece_ofW(string data_path, string options,
                                                   ulong offset, ulong length, int count,
                                                   out FlatCsvPiece piece, [Out] char[] message,
                                                   int message_size, out FlatCsvCause cause);
    }

    /// <summary>What flatcsv_convert does with bytes that the data's encoding cannot
    /// read.</summary>
    public enum InvalidHandling
    {
        /// <summary>The library's own handling: no option word.</summary>
        Default,
        /// <summary>The option word invalid=replace.</summary>
        Replace,
    }

    /// <summary>The options of Converter.Convert, each one of flatcsv_convert's option words
    /// (flatcsv.h says what they do). A new instance asks for none: the conversion is then
    /// flatsep's.</summary>
    public sealed class ConvertOptions
    {
        /// <summary>header: a first line with the columns' names.</summary>
        public bool Header { get; set; }
        /// <summary>trim: no leading and trailing blanks in the fields.</summary>
        public bool Trim { get; set; }
        /// <summary>quote: RFC 4180 quoting of the fields that need it.</summary>
        public bool Quote { get; set; }
        /// <summary>crlf: CR LF line ends on every platform.</summary>
        public bool Crlf { get; set; }
        /// <summary>number: the record number first on every line.</summary>
        public bool Number { get; set; }
        /// <summary>schema: schema.ini beside the output, with a section named after the
        /// output's file name.</summary>
        public bool Schema { get; set; }
        /// <summary>encoding=NAME, or null for none.</summary>
        public string Encoding { get; set; }
        /// <summary>chars.</summary>
        public bool Chars { get; set; }
        /// <summary>record-length=N, or null for none.</summary>
        public int? RecordLength { get; set; }
        /// <summary>Replace gives invalid=replace.</summary>
        public InvalidHandling Invalid { get; set; }
        /// <summary>first-line=N: the data's first line is line N of the whole (of a piece),
        /// or null for none.</summary>
        public long? FirstLine { get; set; }
        /// <summary>threads=N: the conversion on N threads of the library's own (0: as many as
        /// help), or null for none (the caller's thread).</summary>
        public int? Threads { get; set; }
        /// <summary>copybook: the layout file is a COBOL copybook.</summary>
        public bool Copybook { get; set; }
        /// <summary>record=NAME, the copybook's 01 record, or null for its first.</summary>
        public string Record { get; set; }
        /// <summary>rdw: variable-length records, each after its record descriptor word.</summary>
        public bool Rdw { get; set; }
        /// <summary>bdw: the same in blocks, each after its block descriptor word.</summary>
        public bool Bdw { get; set; }

        /// <summary>The option words, joined by commas ("" for none). An Encoding or a Record
        /// that holds a comma (which would start another word) or a NUL character throws
        /// ArgumentException.</summary>
        public string ToWords()
        {
            var words = new List<string>();
            if (Header) words.Add("header");
            if (Trim) words.Add("trim");
            if (Quote) words.Add("quote");
            if (Crlf) words.Add("crlf");
            if (Number) words.Add("number");
            if (Schema) words.Add("schema");
            if (Encoding != null)
            {
                if (Encoding.IndexOf(',') >= 0 || Encoding.IndexOf('\0') >= 0)
                    throw new ArgumentException("flatcsv_convert: the encoding '" + Encoding +
                                                "' holds a comma or a NUL character", "Encoding");
                words.Add("encoding=" + Encoding);
            }
            if (Chars) words.Add("chars");
            if (RecordLength.HasValue)
                words.Add("record-length=" +
                          RecordLength.Value.ToString(System.Globalization.CultureInfo.InvariantCulture));
            switch (Invalid)
            {
                case InvalidHandling.Default:
                    break;
                case InvalidHandling.Replace:
                    words.Add("invalid=replace");
                    break;
                default:
                    throw new ArgumentException("flatcsv_convert: no option word for Invalid " +
                                                Invalid, "Invalid");
            }
            var invariant = System.Globalization.CultureInfo.InvariantCulture;
            if (FirstLine.HasValue) words.Add("first-line=" + FirstLine.Value.ToString(invariant));
            if (Threads.HasValue) words.Add("threads=" + Threads.Value.ToString(invariant));
            if (Copybook) words.Add("copybook");
            if (Record != null)
            {
                if (Record.IndexOf(',') >= 0 || Record.IndexOf('\0') >= 0)
                    throw new ArgumentException("flatcsv_convert: the record '" + Record +
                                                "' holds a comma or a NUL character", "Record");
                words.Add("record=" + Record);
            }
            if (Rdw) words.Add("rdw");
            if (Bdw) words.Add("bdw");
            return string.Join(",", words.ToArray());
        }
    }

    /// <summary>A conversion that did not run: the library answered 1 (flatcsv.h, RESULT 1,
    /// says when). The message names the function and its arguments, after the library's own
    /// message where it gives one (Converter.Convert).</summary>
    public class FlatCsvException : IOException
    {
        public FlatCsvException(string function, int result, string[] names, string[] arguments)
            : this(function, result, names, arguments, null)
        {
        }

        public FlatCsvException(string function, int result, string[] names, string[] arguments,
                                string libraryMessage)
            : this(function, result, names, arguments, libraryMessage, null)
        {
        }

        public FlatCsvException(string function, int result, string[] names, string[] arguments,
                                string libraryMessage, FlatCsvCause? cause)
            : base(Describe(function, result, names, arguments, libraryMessage))
        {
            Function = function;
            Result = result;
            Arguments = (string[])arguments.Clone();
            LibraryMessage = libraryMessage;
            Cause = cause;
        }

        /// <summary>The C function's name: flatsep, flatcsv, flatcsvcpt or flatcsv_convert
        /// (also when its UTF-16 twin ran).</summary>
        public string Function { get; private set; }

        /// <summary>The library's answer.</summary>
        public int Result { get; private set; }

        /// <summary>The arguments, in the C function's order (for flatcsv_convert the option
        /// words last).</summary>
        public string[] Arguments { get; private set; }

        /// <summary>The cause that flatcsv_convert gives ("cannot open data file ..."); null for
        /// the other functions, which give none.</summary>
        public string LibraryMessage { get; private set; }

        /// <summary>The same cause as data (Convert, with a library of 1.2.0 or later): the code,
        /// the file, the system's error number; null where the library gave none.</summary>
        public FlatCsvCause? Cause { get; private set; }

        internal static string Describe(string function, int result, string[] names,
                                        string[] arguments, string libraryMessage)
        {
            var parts = new string[names.Length];
            for (int i = 0; i < names.Length; i++) parts[i] = names[i] + " '" + arguments[i] + "'";
            string described = string.Join(", ", parts);
            if (string.IsNullOrEmpty(libraryMessage))
                return function + " returned " + result + ": " + described;
            return function + " returned " + result + ": " + libraryMessage + " (" + described + ")";
        }
    }

    /// <summary>flatcsv_convert answered 2: the options are malformed or ask for what the
    /// separator cannot give (quoting with an empty separator, a schema with a separator of
    /// several characters). Nothing was created, emptied or written. ParamName is
    /// "options".</summary>
    public class FlatCsvOptionsException : ArgumentException
    {
        public FlatCsvOptionsException(string function, int result, string[] names,
                                       string[] arguments, string libraryMessage)
            : this(function, result, names, arguments, libraryMessage, null)
        {
        }

        public FlatCsvOptionsException(string function, int result, string[] names,
                                       string[] arguments, string libraryMessage,
                                       FlatCsvCause? cause)
            : base(FlatCsvException.Describe(function, result, names, arguments, libraryMessage),
                   "options")
        {
            Function = function;
            Result = result;
            Arguments = (string[])arguments.Clone();
            LibraryMessage = libraryMessage;
            Cause = cause;
        }

        /// <summary>flatcsv_convert.</summary>
        public string Function { get; private set; }

        /// <summary>The library's answer, 2.</summary>
        public int Result { get; private set; }

        /// <summary>The arguments, the option words last.</summary>
        public string[] Arguments { get; private set; }

        /// <summary>What is wrong with the options, as the library says it.</summary>
        public string LibraryMessage { get; private set; }

        /// <summary>The cause as data (its Code is BadOptions); null where the library gave
        /// none.</summary>
        public FlatCsvCause? Cause { get; private set; }
    }

    /// <summary>The conversions, each returning when it ran and throwing when it did not:
    /// ArgumentNullException for a null argument, ArgumentException for one that holds a NUL
    /// character (the library would read it only up to there), FlatCsvException for result 1.
    /// Every argument is checked before the library is called: a bad one touches no file.</summary>
    public static class Converter
    {
        static readonly string[] SepNames = { "data", "output", "separator", "layout" };
        static readonly string[] CsvNames = { "data", "fileName", "folder", "layout" };

        /// <summary>flatsep: converts data into output with separator between the fields, as
        /// layout cuts each line; writes no schema.ini.</summary>
        public static void Sep(string data, string output, string separator, string layout)
        {
            Check("flatsep", SepNames, data, output, separator, layout);
            Finish("flatsep", SepNames, Native.flatsep(data, output, separator, layout),
                   data, output, separator, layout);
        }

        /// <summary>flatcsv: converts data into the semicolon file fileName in folder and
        /// rewrites schema.ini there to describe it.</summary>
        public static void Csv(string data, string fileName, string folder, string layout)
        {
            Check("flatcsv", CsvNames, data, fileName, folder, layout);
            Finish("flatcsv", CsvNames, Native.flatcsv(data, fileName, folder, layout),
                   data, fileName, folder, layout);
        }

        /// <summary>flatcsvcpt: as Csv, with the record number 1, 2, 3, ... as a first column
        /// CPTENR.</summary>
        public static void CsvNumbered(string data, string fileName, string folder, string layout)
        {
            Check("flatcsvcpt", CsvNames, data, fileName, folder, layout);
            Finish("flatcsvcpt", CsvNames, Native.flatcsvcpt(data, fileName, folder, layout),
                   data, fileName, folder, layout);
        }

        static readonly string[] ConvertNames = {
            "data", "output", "separator", "layout", "options" };

        // The size of the message buffer, in bytes or UTF-16 units: room for a line that names
        // two paths of the longest length Windows allows, each with its control characters
        // escaped.
        internal const int MessageSize = 1 << 16;

        // Whether the library lacks the UTF-16 functions (an older DLL): then the 8-bit ones run.
        static volatile bool noWideFunctions;
        // Whether the library lacks flatcsv_convert_cause (older than 1.2.0): then
        // flatcsv_convert runs, and a failure has no Cause.
        static volatile bool noCauseFunctions;

        internal static bool UseWide
        {
            get
            {
                return !noWideFunctions &&
                       Environment.OSVersion.Platform == PlatformID.Win32NT;
            }
        }

        /// <summary>flatcsv_convert: converts data into output with separator between the
        /// fields, as layout cuts each line, shaped by options (null for none: then it is Sep).
        /// With Schema it also writes schema.ini beside output, with a section named after
        /// output's file name, as Csv does. On Windows it calls flatcsv_convertW, so that paths
        /// of any characters and any length reach the file system; elsewhere flatcsv_convert.
        /// Returns "" after a clean run, or the library's warning (the conversion ran, and
        /// schema.ini was not written, or bytes written as U+FFFD). Throws FlatCsvException, whose
        /// LibraryMessage is the library's cause and whose Cause is the same as data, when the
        /// conversion did not run, and FlatCsvOptionsException (an ArgumentException) when the
        /// library refuses the options; the argument checks of Sep come first. It calls
        /// flatcsv_convert_cause (or its twin), or flatcsv_convert where the library is too old to
        /// have it.</summary>
        public static string Convert(string data, string output, string separator, string layout,
                                     ConvertOptions options = null)
        {
            Check("flatcsv_convert", SepNames, data, output, separator, layout);
            string words = options == null ? "" : options.ToWords();
            int result;
            FlatCsvCause? cause;
            if (UseWide)
            {
                try
                {
                    var buffer = new char[MessageSize];
                    result = CallWithCause(
                        (out FlatCsvCause given) => Native.flatcsv_convert_causeW(
                            data, output, separator, layout, words, buffer, buffer.Length,
                            out given),
                        () => Native.flatcsv_convertW(data, output, separator, layout, words,
                                                      buffer, buffer.Length),
                        out cause);
                    return Finish(result, MessageText(buffer), cause, data, output, separator,
                                  layout, words);
                }
                catch (EntryPointNotFoundException)
                {
                    noWideFunctions = true;
                }
            }
            var bytes = new byte[MessageSize];
            result = CallWithCause(
                (out FlatCsvCause given) => Native.flatcsv_convert_cause(
                    data, output, separator, layout, words, bytes, bytes.Length, out given),
                () => Native.flatcsv_convert(data, output, separator, layout, words, bytes,
                                             bytes.Length),
                out cause);
            return Finish(result, MessageText(bytes), cause, data, output, separator, layout,
                          words);
        }

        // The message that the library wrote into a buffer of MessageSize UTF-16 units, up to
        // its NUL.
        internal static string MessageText(char[] buffer)
        {
            int end = Array.IndexOf(buffer, '\0');
            return new string(buffer, 0, end < 0 ? buffer.Length : end);
        }

        // The message that the library wrote into a buffer of MessageSize bytes: UTF-8 (the
        // library escapes the bytes of a path that are not).
        internal static string MessageText(byte[] buffer)
        {
            int end = Array.IndexOf(buffer, (byte)0);
            return System.Text.Encoding.UTF8.GetString(buffer, 0, end < 0 ? buffer.Length : end);
        }

        delegate int CauseCall(out FlatCsvCause cause);

        // Calls withCause (flatcsv_convert_cause or its twin), or without (flatcsv_convert or its
        // twin, and no cause) where the library is too old to have it.
        static int CallWithCause(CauseCall withCause, Func<int> without, out FlatCsvCause? cause)
        {
            cause = null;
            if (!noCauseFunctions)
            {
                try
                {
                    FlatCsvCause given;
                    int result = withCause(out given);
                    cause = given;
                    return result;
                }
                catch (EntryPointNotFoundException)
                {
                    noCauseFunctions = true;
                }
            }
            return without();
        }

        static string Finish(int result, string message, FlatCsvCause? cause,
                             params string[] arguments)
        {
            if (result == 0) return message;
            if (result == 2)
                throw new FlatCsvOptionsException("flatcsv_convert", result, ConvertNames,
                                                  arguments, message, cause);
            throw new FlatCsvException("flatcsv_convert", result, ConvertNames, arguments,
                                       message, cause);
        }

        // names are the wrapper's parameter names, in the C function's order.
        internal static void Check(string function, string[] names, params string[] arguments)
        {
            for (int i = 0; i < arguments.Length; i++)
            {
                if (arguments[i] == null)
                    throw new ArgumentNullException(names[i], function + ": " + names[i] +
                                                    " is null");
                if (arguments[i].IndexOf('\0') >= 0)
                    throw new ArgumentException(function + ": " + names[i] +
                                                " holds a NUL character", names[i]);
            }
        }

        static void Finish(string function, string[] names, int result, params string[] arguments)
        {
            if (result != 0) throw new FlatCsvException(function, result, names, arguments);
        }
    }

    /// <summary>The conversion object (flatcsv.h, THE CONVERSION AS A STREAM): a conversion made
    /// once from a layout (the layout file, or its text), a separator and options, fed the data
    /// from memory or a Stream in parts of any size, cut anywhere, that writes the output of each
    /// line as it is complete into a Stream. Its output is byte for byte that of Converter.Convert
    /// on a file of the same bytes.
    ///
    /// A layout that cannot be read, or options that the library refuses (Schema, which a stream
    /// cannot take, among them), throw from the constructor: FlatCsvException,
    /// FlatCsvOptionsException. A line that cannot be converted throws FlatCsvException with its
    /// Cause, and leaves the object failed: every later call throws the same. An exception thrown
    /// by the output Stream never crosses the library: the write function answers 1, which stops
    /// the conversion, and the call that ran it throws that exception once the library has
    /// returned. One object is used by one thread at a time (a call from another waits); any
    /// number of objects convert at once. Dispose frees it.</summary>
    public sealed class StreamConverter : IDisposable
    {
        static readonly string[] PathNames = { "layout", "separator", "options" };
        static readonly string[] TextNames = { "layout text", "separator", "options" };

        readonly object gate = new object();
        readonly string[] names;
        readonly string[] arguments;
        // The write function: kept in a field, so that the delegate (and the code that the
        // library calls) lives as long as this object, which frees the library's object first.
        readonly FlatCsvWriteFunction write;
        IntPtr stream;
        // The Stream of the call that runs (Feed, Finish), a buffer to copy the output through,
        // and an exception that the Stream threw inside the write function.
        Stream output;
        byte[] copy;
        ExceptionDispatchInfo failure;
        bool running;

        /// <summary>A conversion object from the layout file at layout.</summary>
        public StreamConverter(string layout, string separator, ConvertOptions options = null)
            : this(layout, null, separator, options)
        {
        }

        StreamConverter(string layout, byte[] layoutText, string separator, ConvertOptions options)
        {
            string words = options == null ? "" : options.ToWords();
            write = Write;
            string function;
            if (layoutText == null)
            {
                Converter.Check("flatcsv_stream_new", PathNames, layout, separator, words);
                names = PathNames;
                arguments = new[] { layout, separator, words };
                function = "flatcsv_stream_new";
                stream = Converter.UseWide
                    ? Native.flatcsv_stream_newW(layout, separator, words, write, IntPtr.Zero)
                    : Native.flatcsv_stream_new(layout, separator, words, write, IntPtr.Zero);
            }
            else
            {
                Converter.Check("flatcsv_stream_new_layout", TextNames,
                                layoutText.Length + " bytes", separator, words);
                names = TextNames;
                arguments = new[] { layoutText.Length + " bytes", separator, words };
                function = "flatcsv_stream_new_layout";
                var size = new UIntPtr((uint)layoutText.Length);
                stream = Converter.UseWide
                    ? Native.flatcsv_stream_new_layoutW(layoutText, size, separator, words, write,
                                                        IntPtr.Zero)
                    : Native.flatcsv_stream_new_layout(layoutText, size, separator, words, write,
                                                       IntPtr.Zero);
            }
            if (stream == IntPtr.Zero) throw new OutOfMemoryException(function + ": out of memory");
            int state = State();
            if (state != 0)
            {
                Exception error = Error(function, state);
                Dispose();
                throw error;
            }
        }

        /// <summary>A conversion object from the layout file's text, as the file holds it
        /// (what a cluster ships to its workers).</summary>
        public static StreamConverter FromLayoutText(byte[] layoutText, string separator,
                                                     ConvertOptions options = null)
        {
            if (layoutText == null)
                throw new ArgumentNullException("layoutText", "flatcsv_stream_new_layout: " +
                                                "layoutText is null");
            return new StreamConverter(null, layoutText, separator, options);
        }

        ~StreamConverter()
        {
            Free();
        }

        /// <summary>Frees the library's object; the converter takes nothing more.</summary>
        public void Dispose()
        {
            lock (gate) Free();
            GC.SuppressFinalize(this);
        }

        void Free()
        {
            if (stream == IntPtr.Zero) return;
            Native.flatcsv_stream_free(stream);
            stream = IntPtr.Zero;
        }

        /// <summary>Takes the next count bytes of the data from buffer at offset, and writes the
        /// output of the lines that they complete into output.</summary>
        public void Feed(byte[] buffer, int offset, int count, Stream output)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (offset < 0 || offset > buffer.Length)
                throw new ArgumentOutOfRangeException("offset");
            if (count < 0 || count > buffer.Length - offset)
                throw new ArgumentOutOfRangeException("count");
            if (output == null) throw new ArgumentNullException("output");
            GCHandle pinned = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try
            {
                IntPtr data = count == 0 ? IntPtr.Zero
                                         : Marshal.UnsafeAddrOfPinnedArrayElement(buffer, offset);
                Run("flatcsv_stream_feed", output,
                    () => Native.flatcsv_stream_feed(stream, data, new UIntPtr((uint)count)));
            }
            finally
            {
                pinned.Free();
            }
        }

        /// <summary>Ends the data and writes the rest of the output into output: a last line
        /// without a line end, the header of an empty data. Finishing again writes nothing; a
        /// Feed after it throws (Cause.Code StreamFinished).</summary>
        public void Finish(Stream output)
        {
            if (output == null) throw new ArgumentNullException("output");
            Run("flatcsv_stream_finish", output, () => Native.flatcsv_stream_finish(stream));
        }

        /// <summary>Converts what input holds into output, reading bufferSize bytes at a time
        /// and writing the output as it comes, then finishes. Returns the warning (bytes written
        /// as U+FFFD), or "". On a failure output has the lines before it.</summary>
        public string Convert(Stream input, Stream output, int bufferSize = 1 << 20)
        {
            if (input == null) throw new ArgumentNullException("input");
            if (bufferSize < 1) throw new ArgumentOutOfRangeException("bufferSize");
            var buffer = new byte[bufferSize];
            int read;
            while ((read = input.Read(buffer, 0, buffer.Length)) > 0) Feed(buffer, 0, read, output);
            Finish(output);
            return Warning;
        }

        /// <summary>What the object says: the cause of its failure, its warning, or "".</summary>
        public string Message
        {
            get
            {
                string message;
                lock (gate)
                {
                    Open();
                    State(out message);
                }
                return message;
            }
        }

        /// <summary>The warning of a run that went on (bytes written as U+FFFD), or "".</summary>
        public string Warning
        {
            get
            {
                string message;
                lock (gate)
                {
                    Open();
                    return State(out message) == 0 ? message : "";
                }
            }
        }

        /// <summary>The object's cause as data: Code Ok while it converts, else why not; Replaced
        /// counts the U+FFFDs written so far.</summary>
        public FlatCsvCause Cause
        {
            get
            {
                lock (gate)
                {
                    Open();
                    FlatCsvCause cause;
                    Native.flatcsv_stream_cause(stream, out cause);
                    return cause;
                }
            }
        }

        void Open()
        {
            if (stream == IntPtr.Zero) throw new ObjectDisposedException("StreamConverter");
        }

        // Runs a call of the library on the object, its output going to `to`; throws what the
        // Stream threw inside the write function, or the library's failure.
        void Run(string function, Stream to, Func<int> call)
        {
            lock (gate)
            {
                Open();
                // A Stream that feeds this object from inside its own Write would enter the
                // library again from the write function.
                if (running)
                    throw new InvalidOperationException(function + ": the StreamConverter is " +
                                                        "already converting on this thread");
                running = true;
                output = to;
                int result;
                try
                {
                    result = call();
                }
                finally
                {
                    running = false;
                    output = null;
                }
                GC.KeepAlive(this);
                if (failure != null)
                {
                    ExceptionDispatchInfo thrown = failure;
                    failure = null;
                    thrown.Throw();
                }
                if (result != 0) throw Error(function, result);
            }
        }

        // The write function: the library's output into the Stream of the call that runs.
        int Write(IntPtr context, IntPtr data, UIntPtr size)
        {
            try
            {
                ulong left = size.ToUInt64();
                if (copy == null) copy = new byte[1 << 16];
                while (left > 0)
                {
                    int part = (int)Math.Min(left, (ulong)copy.Length);
                    Marshal.Copy(data, copy, 0, part);
                    output.Write(copy, 0, part);
                    data = IntPtr.Add(data, part);
                    left -= (ulong)part;
                }
                return 0;
            }
            catch (Exception error)
            {
                failure = ExceptionDispatchInfo.Capture(error);
                return 1;
            }
        }

        int State()
        {
            string message;
            return State(out message);
        }

        // The object's state (0, 1 failed, 2 malformed options) and its message.
        int State(out string message)
        {
            if (Converter.UseWide)
            {
                var wide = new char[Converter.MessageSize];
                int state = Native.flatcsv_stream_messageW(stream, wide, wide.Length);
                message = Converter.MessageText(wide);
                return state;
            }
            var bytes = new byte[Converter.MessageSize];
            int answer = Native.flatcsv_stream_message(stream, bytes, bytes.Length);
            message = Converter.MessageText(bytes);
            return answer;
        }

        // The exception of the object's answer `result` to `function`, with its message and
        // cause.
        Exception Error(string function, int result)
        {
            string message;
            State(out message);
            FlatCsvCause cause;
            Native.flatcsv_stream_cause(stream, out cause);
            if (result == 2)
                return new FlatCsvOptionsException(function, result, names, arguments, message,
                                                   cause);
            return new FlatCsvException(function, result, names, arguments, message, cause);
        }
    }
}
