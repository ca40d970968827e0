// A host program in C#, as a business application calls the library: it converts a data file
// into a semicolon file with schema.ini beside it and reports the result.
//
// Build: mcs -out:host.exe examples/host.cs bindings/csharp/FlatCsv.cs (or csc, or a .NET project)
// Usage: host DATA FILE_NAME FOLDER LAYOUT [--number]
using System;

static class Host
{
    static int Main(string[] args)
    {
        if (args.Length < 4 || args.Length > 5 || (args.Length == 5 && args[4] != "--number"))
        {
            Console.Error.WriteLine("usage: host DATA FILE_NAME FOLDER LAYOUT [--number]");
            return 2;
        }
        bool numbered = args.Length == 5;
        try
        {
            if (numbered)
                FlatCsv.Converter.CsvNumbered(args[0], args[1], args[2], args[3]);
            else
                FlatCsv.Converter.Csv(args[0], args[1], args[2], args[3]);
        }
        catch (FlatCsv.FlatCsvException error)
        {
            Console.Error.WriteLine("conversion failed: " + error.Message);
            return 1;
        }
        catch (DllNotFoundException error)
        {
            Console.Error.WriteLine("the flatcsv library is not found: " + error.Message);
            return 1;
        }
        Console.WriteLine((numbered ? "flatcsvcpt" : "flatcsv") + " converted " + args[0] +
                          " into " + args[1]);
        return 0;
    }
}
