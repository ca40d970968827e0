// FlatCsv.cs -- the flatcsv library's three functions for C# (.NET Framework, .NET, Mono).
//
// Native declares the C functions exactly as flatcsv.h does: the same names, the same argument
// order, four 8-bit strings in, an int out, the C calling convention. Converter wraps them: it
// returns when the conversion ran and throws when it did not, so that a result of 1 cannot pass
// unnoticed.
//
// The library is loaded by the name "flatcsv": flatcsv.dll on Windows (the 32-bit one for a
// 32-bit process, the x64 one for a 64-bit process), libflatcsv.so on Linux (see README.md for
// libflatcsv.so.1 alone).
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace FlatCsv
{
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
    }

    /// <summary>A conversion that did not run: the library answered 1 (flatcsv.h, RESULT 1,
    /// says when). The message names the function and its four arguments.</summary>
    public class FlatCsvException : IOException
    {
        public FlatCsvException(string function, int result, string[] names, string[] arguments)
            : base(Describe(function, result, names, arguments))
        {
            Function = function;
            Result = result;
            Arguments = (string[])arguments.Clone();
        }

        /// <summary>The C function's name: flatsep, flatcsv or flatcsvcpt.</summary>
        public string Function { get; private set; }

        /// <summary>The library's answer.</summary>
        public int Result { get; private set; }

        /// <summary>The four arguments, in the C function's order.</summary>
        public string[] Arguments { get; private set; }

        static string Describe(string function, int result, string[] names, string[] arguments)
        {
            var parts = new string[names.Length];
            for (int i = 0; i < names.Length; i++) parts[i] = names[i] + " '" + arguments[i] + "'";
            return function + " returned " + result + ": " + string.Join(", ", parts);
        }
    }

    /// <summary>The three conversions, each returning when it ran and throwing when it did not:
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

        // names are the wrapper's parameter names, in the C function's order.
        static void Check(string function, string[] names, params string[] arguments)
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
}
