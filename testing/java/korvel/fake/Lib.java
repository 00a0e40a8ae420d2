package korvel.fake;

// Lives in its own jar: the game finds it only through the class path.
public final class Lib {
  public static String greeting() {
    return "from fakelib";
  }
}
