#!/usr/bin/perl
# Converts country ranges to a MaxMind DB country database.
#
#   geoip-csv-to-mmdb.pl OUTPUT.mmdb CSV...
#
# Each CSV line is "first_address,last_address,country_code" (an inclusive
# range, IPv4 or IPv6, and an ISO 3166-1 alpha-2 code), the layout of the
# DB-IP "IP to Country Lite" data. Each range gets the record
# {country => {iso_code => CODE}}: the part of the published country
# databases' layout that Brackenfold reads. IPv4 ranges are stored in the
# IPv4 subtree of an IPv6 database; IPv4-mapped and NAT64 addresses are
# unwrapped by the reader, so they are not aliased here.
#
# The DB-IP data is licensed under CC BY 4.0 by DB-IP (https://db-ip.com):
# "IP Geolocation by DB-IP". The database written keeps that attribution in
# its description.
use strict;
use warnings;

use MaxMind::DB::Writer::Tree;

die "usage: $0 OUTPUT.mmdb CSV...\n" unless @ARGV >= 2;
my ($output, @inputs) = @ARGV;

my %types = (country => 'map', iso_code => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'DBIP-Country-Lite',
    languages             => ['en'],
    description           => { en => 'IP to Country Lite by DB-IP (https://db-ip.com), CC BY 4.0' },
    map_key_type_callback => sub { $types{ $_[0] } },
    # Private and reserved ranges have no country; the reader reports none.
    remove_reserved_networks => 1,
);

my %records;
my $ranges = 0;
for my $input (@inputs) {
    open my $in, '<', $input or die "$input: $!\n";
    while (my $line = <$in>) {
        $line =~ s/\r?\n\z//;
        next if $line =~ /\A\s*(#|\z)/;
        my @fields = split /,/, $line, -1;
        die "$input:$.: expected first,last,country_code\n"
            unless @fields == 3 && $fields[2] =~ /\A[A-Z]{2}\z/;
        my ($first, $last, $code) = @fields;
        # One record per country: the writer then stores each once.
        $records{$code} //= { country => { iso_code => $code } };
        eval { $tree->insert_range($first, $last, $records{$code}); 1 }
            or die "$input:$.: $@";
        ++$ranges;
    }
    close $in;
}
die "no ranges in @inputs\n" unless $ranges;

# Write beside the target and rename, so a reader never sees half a database.
my $partial = "$output.partial.$$";
open my $out, '>:raw', $partial or die "$partial: $!\n";
$tree->write_tree($out);
close $out or die "$partial: $!\n";
rename $partial, $output or die "$output: $!\n";
printf STDERR "wrote %s: %d ranges, %d countries\n", $output, $ranges, scalar keys %records;
